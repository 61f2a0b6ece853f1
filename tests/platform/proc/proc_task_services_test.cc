#include "platform/proc/proc_task_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>

#include "fakes/recording_window.h"
#include "platform/proc/ancestors.h"
#include "platform/proc/boot_clock.h"
#include "platform/proc/proc_stat.h"
#include "platform/proc/process_id.h"
#include "support/child_process.h"
#include "support/failing_calls.h"
#include "support/test_data.h"
#include "support/user_namespace.h"
#include "watch/find_target_task.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Every task of one walk, by PID, and the order they came in.
struct Walk {
  bool readable = false;
  std::vector<std::int32_t> order;
  std::map<std::int32_t, TASKENTRY> entries;
};

Walk WalkAll(TaskServices& tasks) {
  Walk walk;
  TASKENTRY entry;
  entry.dwSize = sizeof entry;
  walk.readable = tasks.TaskFirst(entry);
  for (bool more = walk.readable; more; more = tasks.TaskNext(entry)) {
    walk.order.push_back(entry.hTask.pid);
    walk.entries[entry.hTask.pid] = entry;
  }
  return walk;
}

// The handle a real walk gives for `child`.
HTASK HandleOf(const ChildProcess& child) {
  ProcTaskServices walker;
  Walk walk = WalkAll(walker);
  EXPECT_TRUE(walk.entries.count(child.pid())) << "the walk did not list " << child.pid();
  return walk.entries[child.pid()].hTask;
}

// Runs `body` in a forked child and returns its exit code, or -1 when the
// child did not exit by itself within `bound` (it is then killed), or 128 and
// the signal that ended it.
int ExitCodeOfChild(const std::function<int()>& body,
                    std::chrono::milliseconds bound = kEventBound) {
  pid_t child = fork();
  if (child < 0) return -2;
  if (child == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  if (!PollUntil(bound, [&] { return waitpid(child, &status, WNOHANG) == child; })) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr int kNotPermitted = 77;  // a child's exit status where the test cannot run

TEST(ParseProcStat, TakesTheNameUpToTheLastParenthesis) {
  std::string text = TestData("platform/proc/data/name-with-parentheses.stat");
  auto stat = ParseProcStat(text);
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->comm, ":-) 1 2 (3)");
  EXPECT_EQ(stat->state, 'S');
  EXPECT_EQ(stat->parent, 1);
  EXPECT_EQ(stat->flags, 4194560u);
  EXPECT_EQ(stat->start_time, 987654u);

  for (const char* bad : {"", "4242 (x", "4242 (x) S 1 2", "4242 (x) S 1 2 3 4 5 notanumber"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseProcStat(bad));
  }
}

// The test's own parent comes first, by its executable's name, of which
// the kernel's name is the start.
TEST(AncestorNames, BeginWithTheParent) {
  std::optional<std::vector<std::string>> names = AncestorNames();
  ASSERT_TRUE(names);
  if (::getppid() <= 1) {
    EXPECT_TRUE(names->empty());
    return;
  }
  ASSERT_FALSE(names->empty());
  std::ifstream comm("/proc/" + std::to_string(::getppid()) + "/comm");
  std::string kernel_name;
  std::getline(comm, kernel_name);
  ASSERT_FALSE(kernel_name.empty());
  EXPECT_EQ(names->front().substr(0, kernel_name.size()), kernel_name) << names->front();
  EXPECT_LE(names->size(), 64u);
}

class ProcTaskServicesTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ProcTaskServicesTest, ListsOurProcessesByExecutableFileNameInPidOrder) {
  ChildProcess plain(dir.HelperExecutable("tarvok-helper-plain"));
  ChildProcess long_name(dir.HelperExecutable("tarvok-helper-with-a-name-longer-than-comm"));
  ChildProcess odd(dir.HelperExecutable("odd ) name (1 2"));
  std::filesystem::path doomed = dir.HelperExecutable("tarvok-helper-replaced");
  ChildProcess replaced(doomed);
  std::filesystem::remove(doomed);  // the link now ends in " (deleted)"

  ProcTaskServices tasks;
  std::uint64_t before = ClockTicksSinceBoot();
  Walk walk = WalkAll(tasks);
  std::uint64_t after = ClockTicksSinceBoot();
  ASSERT_TRUE(walk.readable);
  EXPECT_TRUE(std::is_sorted(walk.order.begin(), walk.order.end()));
  EXPECT_EQ(std::adjacent_find(walk.order.begin(), walk.order.end()), walk.order.end());
  EXPECT_FALSE(walk.entries.count(getpid())) << "our own process is never listed";

  const std::pair<pid_t, std::string> expected[] = {
      {plain.pid(), "tarvok-helper-plain"},
      {long_name.pid(), "tarvok-helper-with-a-name-longer-than-comm"},
      {odd.pid(), "odd ) name (1 2"},
      {replaced.pid(), "tarvok-helper-replaced"},
  };
  for (const auto& [pid, module] : expected) {
    SCOPED_TRACE(module);
    ASSERT_TRUE(walk.entries.count(pid));
    const TASKENTRY& entry = walk.entries[pid];
    EXPECT_EQ(std::string(entry.szModule), module);
    // Every handle holds the moment the walk began, which follows the start.
    EXPECT_GE(entry.hTask.walk_moment, before);
    EXPECT_LE(entry.hTask.walk_moment, after);
    EXPECT_EQ(entry.hTask.walk_moment, walk.entries[plain.pid()].hTask.walk_moment);
    EXPECT_TRUE(StartedBefore(StartTimeOfProcess(pid), entry.hTask.walk_moment));
  }
}

TEST_F(ProcTaskServicesTest, NamesWindowsProgramsAndScriptsByTheirOwnFileNames) {
  namespace fs = std::filesystem;
  // Names of this run's own, so that no other process can match them.
  std::string unique = dir.path().filename().string();
  auto script = [&](const std::string& name, const std::string& text) {
    fs::path path = dir.path() / (unique + name);
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  };
  fs::path loader = dir.HelperExecutable("wine64-preloader");
  std::string game_exe = unique + "-game.exe";
  ChildProcess game(loader, {.argv0 = "Z:\\steam\\steamapps\\common\\Tarvok Game\\" + game_exe});
  ChildProcess service(loader, {.argv0 = "C:\\windows\\system32\\" + unique + "-services.exe"});
  const fs::path python3 = "/usr/bin/python3";
  ChildProcess python(python3, {.args = {script("-game.py", "import time\ntime.sleep(1000)\n")},
                                .runs = fs::canonical(python3)});
  ChildProcess shebang(script("-tool", "#!/bin/sh -e\nsleep 1000\n"),
                       {.runs = fs::canonical("/bin/sh")});
  ChildProcess shell("/bin/bash", {.args = {script("-game.sh", "sleep 1000\n")},
                                   .runs = fs::canonical("/bin/bash")});

  ProcTaskServices tasks;
  Walk walk = WalkAll(tasks);
  const std::pair<pid_t, std::string> expected[] = {
      {game.pid(), game_exe},
      {service.pid(), unique + "-services.exe"},
      {python.pid(), unique + "-game.py"},
      {shebang.pid(), unique + "-tool"},
      {shell.pid(), unique + "-game.sh"},
  };
  for (const auto& [pid, module] : expected) {
    SCOPED_TRACE(module);
    ASSERT_TRUE(walk.entries.count(pid));
    EXPECT_EQ(std::string(walk.entries[pid].szModule), module);
  }

  // The loader's and the interpreter's names no longer reach these.
  for (const char* target : {"python", "wine", "preloader"}) {
    SCOPED_TRACE(target);
    RecordingWindow window;
    HTASK found;
    if (FindTargetTask(target, found, tasks, window)) {
      for (const auto& [pid, module] : expected) EXPECT_NE(found.pid, pid) << module;
    }
  }
}

TEST_F(ProcTaskServicesTest, LeavesOutZombiesAndKernelThreads) {
  pid_t zombie = fork();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) _exit(0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);

  ProcTaskServices tasks;
  Walk walk = WalkAll(tasks);
  EXPECT_FALSE(walk.entries.count(zombie));
  EXPECT_FALSE(walk.entries.count(2)) << "kthreadd";
  for (const auto& [pid, entry] : walk.entries) {
    char buffer[1024];
    auto read = ReadProcStat(AT_FDCWD, ("/proc/" + std::to_string(pid) + "/stat").c_str(), buffer);
    if (read.stat) {
      EXPECT_EQ(read.stat->flags & kPfKthread, 0u) << pid;
    }
  }
  waitpid(zombie, nullptr, 0);
}

// Its main thread shows as a zombie, without an executable link, while the
// process runs on in another thread: it is found all the same, and ended.
TEST_F(ProcTaskServicesTest, FindsAndEndsAProcessWhoseMainThreadHasEnded) {
  std::string name = "tvk-main-gone-" + std::to_string(getpid());
  std::filesystem::path executable = dir.HelperExecutable(name, MAIN_THREAD_EXITS);
  for (bool use_pidfd : {true, false}) {
    SCOPED_TRACE(use_pidfd ? "pidfd" : "kill");
    std::filesystem::path log = dir.path() / "main-thread.log";
    ChildProcess process(executable, {.args = {}, .output = log});
    ASSERT_TRUE(PollUntil(kEventBound, [&] { return FileText(log) == "ready\n"; }));
    ASSERT_EQ(kill(process.pid(), SIGUSR1), 0);
    std::string stat_path = "/proc/" + std::to_string(process.pid()) + "/stat";
    ASSERT_TRUE(PollUntil(kEventBound, [&] {
      char buffer[1024];
      auto read = ReadProcStat(AT_FDCWD, stat_path.c_str(), buffer);
      return read.stat && read.stat->state == 'Z';
    })) << "the main thread did not end";

    ProcTaskServices tasks({.places = {}, .grace = seconds(2), .use_pidfd = use_pidfd});
    RecordingWindow window;
    HTASK found;
    ASSERT_TRUE(FindTargetTask(name, found, tasks, window));
    EXPECT_EQ(found.pid, process.pid());
    tasks.TerminateApp(found, NO_UAE_BOX);
    EXPECT_EQ(process.Reap(kEventBound), SIGTERM);
  }
}

TEST_F(ProcTaskServicesTest, AnotherUserSeesOnlyWhatItMaySignal) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  ChildProcess ours(dir.HelperExecutable("tarvok-helper-roots"));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    pid_t own = fork();
    if (own == 0) {
      pause();
      _exit(0);
    }
    ProcTaskServices tasks;
    Walk walk = WalkAll(tasks);
    bool sees_own = walk.entries.count(own) == 1;
    bool sees_root = walk.entries.count(ours.pid()) == 1 || walk.entries.count(1) == 1;
    kill(own, SIGKILL);
    waitpid(own, nullptr, 0);
    _exit(walk.readable && sees_own && !sees_root ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A process of ours made non-dumpable and given the kernel name `name`:
// only root may read its exe link, so a walk that is to be refused it runs
// as another user where it can. Killed and reaped when it goes.
class NonDumpableHelper {
 public:
  explicit NonDumpableHelper(const char* name) : pid_(fork()) {
    if (pid_ == 0) {
      prctl(PR_SET_DUMPABLE, 0);
      prctl(PR_SET_NAME, name);
      pause();
      _exit(0);
    }
  }
  ~NonDumpableHelper() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  NonDumpableHelper(const NonDumpableHelper&) = delete;
  NonDumpableHelper& operator=(const NonDumpableHelper&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  /// Whether walks come to list it by `name`, as they do once it has renamed
  /// itself.
  [[nodiscard]] bool ListedAs(const std::string& name) const {
    return PollUntil(kEventBound, [&] {
      ProcTaskServices tasks;
      Walk walk = WalkAll(tasks);
      return walk.entries.count(pid_) == 1 && walk.entries[pid_].szModule == name;
    });
  }

 private:
  pid_t pid_;
};

// Where the test runs as root, the walk of a forked child runs as nobody.
bool BecomeAnotherUserIfRoot() {
  return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
}

TEST_F(ProcTaskServicesTest, NamesAProcessWhoseExecutableCannotBeReadByItsKernelName) {
  int code = ExitCodeOfChild([] {
    if (!BecomeAnotherUserIfRoot()) return 2;
    NonDumpableHelper hidden("nodump-helper");
    return hidden.ListedAs("nodump-helper") ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

// For a forked child: begins a walk, then leaves no descriptor to open and
// walks on up to `later`, whose name needs one. Returns 0 when the walk
// reports the lack before it gets there, 1 when it passes over something or
// gives another cause, 4 when the walk cannot begin before `later`.
int ReportsTheLackOfDescriptorsBefore(pid_t later) {
  ProcTaskServices tasks;
  TASKENTRY entry;
  entry.dwSize = sizeof entry;
  if (!tasks.TaskFirst(entry) || entry.hTask.pid >= later) return 4;
  int lowest = dup(0);
  close(lowest);
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit none{static_cast<rlim_t>(lowest), saved.rlim_max};
  setrlimit(RLIMIT_NOFILE, &none);
  bool passed_over = true;
  try {
    while (tasks.TaskNext(entry)) {
      if (entry.hTask.pid >= later) break;
    }
  } catch (const TaskError& error) {
    setrlimit(RLIMIT_NOFILE, &saved);
    passed_over = std::string(error.what()) != "Too many open files";
  }
  setrlimit(RLIMIT_NOFILE, &saved);
  return passed_over ? 1 : 0;
}

TEST_F(ProcTaskServicesTest, ReportsAProcessNamedByItsKernelNameThatCannotBeRead) {
  // Its kernel name needs a descriptor for the stat file; with none left
  // the walk must say so rather than pass over what may be the target.
  int code = ExitCodeOfChild([] {
    if (!BecomeAnotherUserIfRoot()) return 2;
    NonDumpableHelper first("nodump-first");
    NonDumpableHelper second("nodump-second");
    if (!first.ListedAs("nodump-first") || !second.ListedAs("nodump-second")) return 3;
    return ReportsTheLackOfDescriptorsBefore(second.pid());
  });
  EXPECT_EQ(code, 0) << "1: passed over or another cause; 3: not listed at all; 4: no walk";
}

TEST_F(ProcTaskServicesTest, ReportsAScriptWhoseArgumentsCannotBeRead) {
  // A script is named from its arguments, which take a descriptor to read;
  // the interpreter's name in their place would hide the target.
  std::filesystem::path script = dir.path() / "tarvok-helper-script";
  std::ofstream(script) << "sleep 1000\n";
  ChildProcess shell("/bin/sh",
                     {.args = {script.string()}, .runs = std::filesystem::canonical("/bin/sh")});
  int code = ExitCodeOfChild([&] { return ReportsTheLackOfDescriptorsBefore(shell.pid()); });
  EXPECT_EQ(code, 0) << "1: passed over or another cause; 4: no walk";
}

// A kernel thread costs its executable link once: later walks know it by
// the inode number of its folder, which a later process given the PID would
// not have. A process of ours is read at every walk.
TEST_F(ProcTaskServicesTest, PassesOverAKernelThreadMetBeforeWithoutACall) {
  std::optional<std::int32_t> kernel_thread;
  for (std::int32_t pid = 2; pid < 200 && !kernel_thread; ++pid) {
    char text[1024];
    UniqueFd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ProcStatRead read = ReadProcStat(proc.get(), (std::to_string(pid) + "/stat").c_str(), text);
    if (read.stat && (read.stat->flags & kPfKthread) != 0) kernel_thread = pid;
  }
  if (!kernel_thread) GTEST_SKIP() << "no kernel thread is seen here";
  // Without root the kernel refuses the link of root's processes (EACCES)
  // before it would tell that there is none, and one refused read per walk
  // is all such a process costs, kernel thread or not.
  char link[64];
  std::string kernel_exe = "/proc/" + std::to_string(*kernel_thread) + "/exe";
  bool refused = readlink(kernel_exe.c_str(), link, sizeof link) < 0 && errno == EACCES;
  ChildProcess ours(dir.HelperExecutable("tarvok-helper-read-each-time"));
  ProcTaskServices tasks;
  for (std::int32_t pid : {*kernel_thread, ours.pid()}) {
    SCOPED_TRACE(pid);
    FailingCalls counted;
    counted.CountLinkReads(std::to_string(pid) + "/exe");
    for (int walk = 0; walk < 3; ++walk) ASSERT_TRUE(WalkAll(tasks).readable);
    EXPECT_EQ(counted.LinkReads(), pid == ours.pid() || refused ? 3 : 1)
        << "links read in three walks";
  }
}

// A list read in part passes as the whole no more than one not read at all.
TEST_F(ProcTaskServicesTest, AListWhoseReadingFailsPartWayCannotBeRead) {
  ProcTaskServices tasks;
  FailingCalls failing;
  failing.FailReaddir(EIO, 3);
  TASKENTRY entry;
  entry.dwSize = sizeof entry;
  EXPECT_FALSE(tasks.TaskFirst(entry));
  EXPECT_FALSE(tasks.TaskListRead());
}

TEST_F(ProcTaskServicesTest, RefusesAWrongRecordSizeAndAListThatIsNotProc) {
  ProcTaskServices tasks;
  TASKENTRY entry;
  entry.dwSize = 40;
  EXPECT_FALSE(tasks.TaskFirst(entry));

  for (std::string root : {dir.path().string(), std::string("/nonexistent-proc")}) {
    SCOPED_TRACE(root);
    ProcTaskServices elsewhere({.proc_root = root});
    entry.dwSize = sizeof entry;
    EXPECT_FALSE(elsewhere.TaskFirst(entry));
    EXPECT_FALSE(elsewhere.TaskNext(entry));
  }
}

// The first process of a new PID namespace walks either the /proc it was
// given, which numbers the processes of the namespace above, or a /proc of
// its own, with another process beside it or alone.
struct NamespaceCase {
  const char* name;
  bool own_proc;
  bool alone = false;
  friend void PrintTo(const NamespaceCase& c, std::ostream* out) { *out << c.name; }
};

class PidNamespaceTest : public ProcTaskServicesTest,
                         public ::testing::WithParamInterface<NamespaceCase> {};

TEST_P(PidNamespaceTest, WalksOnlyAProcOfItsOwnNamespace) {
  const NamespaceCase& c = GetParam();
  int code = ExitCodeOfChild([&] {
    int flags = CLONE_NEWPID | (c.own_proc ? CLONE_NEWNS : 0);
    if (unshare(flags) != 0 && (!EnterUserNamespace() || unshare(flags) != 0)) {
      return kNotPermitted;
    }
    return ExitCodeOfChild([&] {
      // In a mount namespace of its own, and privately, so that the new
      // /proc covers the old one only here.
      auto mount_own_proc = [] {
        return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
      };
      if (c.own_proc && !mount_own_proc()) return kNotPermitted;
      ProcTaskServices tasks;
      if (c.alone) {
        // The walk leaves out its own process, so it sees nothing at all:
        // that is no target, not a list that cannot be read.
        RecordingWindow window;
        HTASK found;
        bool matched = FindTargetTask("platform", found, tasks, window);
        return !matched && tasks.TaskListRead() && window.messages.empty() ? 0 : 1;
      }
      pid_t other = fork();
      if (other == 0) {
        pause();
        _exit(0);
      }
      Walk walk = WalkAll(tasks);
      bool as_expected = c.own_proc ? walk.readable && walk.entries.count(other) == 1
                                    : !walk.readable && walk.order.empty() && !tasks.TaskListRead();
      kill(other, SIGKILL);
      waitpid(other, nullptr, 0);
      return as_expected ? 0 : 1;
    });
  });
  if (code == kNotPermitted) GTEST_SKIP() << "no PID namespace may be made here";
  EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(Proc, PidNamespaceTest,
                         ::testing::Values(NamespaceCase{"TheNamespaceAbove", false},
                                           NamespaceCase{"ItsOwn", true},
                                           NamespaceCase{"ItsOwnAlone", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The watch runs in a process named so that it matches the target text
// itself, and starts a matching helper, which comes later in the list. Under
// a user namespace, it is root there but may not signal a matching process
// of the real root, which comes first.
struct OwnProcessCase {
  const char* name;
  bool user_namespace;
  friend void PrintTo(const OwnProcessCase& c, std::ostream* out) { *out << c.name; }
};

class OwnProcessTest : public ProcTaskServicesTest,
                       public ::testing::WithParamInterface<OwnProcessCase> {};

TEST_P(OwnProcessTest, TheWatchEndsTheMatchingHelperAndNeverItself) {
  const OwnProcessCase& c = GetParam();
  if (c.user_namespace && geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  // Short enough that the kernel's 15-character name of the root's process
  // holds it too.
  std::string target = "tvk" + std::to_string(getpid());
  std::filesystem::path probe = dir.HelperExecutable(target + "-watch", TARVOK_WALK_PROBE);
  std::filesystem::path helper = dir.HelperExecutable(target + "-peer");
  using std::filesystem::perms;
  for (const auto& path : {dir.path(), probe, helper}) {
    std::filesystem::permissions(path, perms::owner_all | perms::group_read | perms::group_exec |
                                           perms::others_read | perms::others_exec);
  }
  std::optional<ChildProcess> roots;
  if (c.user_namespace) roots.emplace(dir.HelperExecutable(target + "-root"));

  const char* in_namespace = c.user_namespace ? "--user-namespace" : nullptr;
  int code = ExitCodeOfChild([&] {
    if (c.user_namespace && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
    execl(probe.c_str(), probe.filename().c_str(), target.c_str(), helper.c_str(), in_namespace,
          static_cast<char*>(nullptr));
    return 127;
  });
  if (code == kNotPermitted) GTEST_SKIP() << "no user namespace may be made here";
  EXPECT_EQ(code, 0) << "128 + 15: the watch ended itself; 1: it found or ended another";
  if (roots) {
    EXPECT_FALSE(roots->WaitUntilEnded(milliseconds(0)));
  }
}

INSTANTIATE_TEST_SUITE_P(Walk, OwnProcessTest,
                         ::testing::Values(OwnProcessCase{"AsItsUser", false},
                                           OwnProcessCase{"AsRootOfAUserNamespace", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Termination is tested with pidfds and as on a kernel without them.
class TerminateAppTest : public ProcTaskServicesTest, public ::testing::WithParamInterface<bool> {
 protected:
  // No display: these are about the signals, which then come at once.
  ProcTaskServices::Options WithGrace(milliseconds grace) {
    return {.places = {}, .grace = grace, .use_pidfd = GetParam()};
  }
};

TEST_P(TerminateAppTest, EndsATargetWithSigterm) {
  ChildProcess target(dir.HelperExecutable("tarvok-helper-target"));
  ProcTaskServices tasks(WithGrace(seconds(2)));
  tasks.TerminateApp(HandleOf(target), NO_UAE_BOX);
  EXPECT_EQ(target.Reap(kEventBound), SIGTERM);
}

TEST_P(TerminateAppTest, EndsAStoppedTarget) {
  ChildProcess target(dir.HelperExecutable("tarvok-helper-stopped"));
  ASSERT_EQ(kill(target.pid(), SIGSTOP), 0);
  ProcTaskServices tasks(WithGrace(seconds(2)));
  tasks.TerminateApp(HandleOf(target), NO_UAE_BOX);
  EXPECT_EQ(target.Reap(kEventBound), SIGTERM);
}

TEST_P(TerminateAppTest, KillsATargetThatIgnoresSigtermOnceTheGraceHasPassed) {
  ChildProcess target(dir.HelperExecutable("tarvok-helper-stubborn"), {.ignore_sigterm = true});
  ProcTaskServices tasks(WithGrace(milliseconds(1500)));
  auto asked = std::chrono::steady_clock::now();
  tasks.TerminateApp(HandleOf(target), NO_UAE_BOX);
  EXPECT_EQ(target.Reap(kEventBound), SIGKILL);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, milliseconds(1500))
      << "SIGKILL came before the grace ended";
}

TEST_P(TerminateAppTest, SignalsNothingThatStartedAtOrAfterTheWalk) {
  ChildProcess target(dir.HelperExecutable("tarvok-helper-innocent"));
  std::uint64_t start_time = StartTimeOfProcess(target.pid());
  {
    ProcTaskServices tasks(WithGrace(milliseconds(100)));
    // A walk a tick before the start, and one within the start's own tick,
    // where which came first cannot be told.
    for (std::uint64_t moment : {start_time - 1, start_time}) {
      tasks.TerminateApp({target.pid(), moment}, NO_UAE_BOX);
    }
    tasks.TerminateApp({0, 0}, NO_UAE_BOX);
  }
  EXPECT_FALSE(target.WaitUntilEnded(milliseconds(300)));
}

TEST_P(TerminateAppTest, NeverSignalsALaterProcessGivenTheWalksPid) {
  std::filesystem::path executable = dir.HelperExecutable("tarvok-helper-reused");
  HTASK seen;
  {
    ChildProcess first(executable);
    seen = HandleOf(first);
  }  // ended and reaped: its PID is free again
  std::optional<ChildProcess> later;
  try {
    later.emplace(executable, ChildProcess::Options{.pid = seen.pid});
  } catch (const std::system_error& error) {
    GTEST_SKIP() << "the PID cannot be chosen here: " << error.what();
  }
  {
    ProcTaskServices tasks(WithGrace(milliseconds(100)));
    tasks.TerminateApp(seen, NO_UAE_BOX);
  }
  EXPECT_FALSE(later->WaitUntilEnded(milliseconds(300)));
}

TEST_P(TerminateAppTest, WaitsForAPendingKillBeforeItGoes) {
  ChildProcess target(dir.HelperExecutable("tarvok-helper-exit"), {.ignore_sigterm = true});
  {
    ProcTaskServices tasks(WithGrace(milliseconds(300)));
    tasks.TerminateApp(HandleOf(target), NO_UAE_BOX);
  }
  EXPECT_EQ(target.Reap(kEventBound), SIGKILL);
}

TEST_P(TerminateAppTest, NeverSignalsOrWaitsForItsOwnProcess) {
  int code = ExitCodeOfChild([&] {
    ProcTaskServices tasks(WithGrace(std::chrono::hours(1)));
    tasks.TerminateApp({getpid(), StartTimeOfProcess(getpid()) + 1}, NO_UAE_BOX);
    return 0;  // going waits for any pending end: here there must be none
  });
  EXPECT_EQ(code, 0) << "128 + 15: it signalled itself; -1: it waited for itself";
}

TEST_P(TerminateAppTest, ReportsEveryFailureThatATightDescriptorLimitCauses) {
  ChildProcess target(dir.HelperExecutable("tarvok-helper-limited"));
  // From the lowest free descriptor up, every limit at which the walk still
  // finds the target must end it or say why not; never pass over it.
  int code = ExitCodeOfChild([&] {
    ProcTaskServices tasks(WithGrace(seconds(1)));
    int lowest = dup(0);
    close(lowest);
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    int reported = 0;
    // The undefined-behaviour checks need descriptors of their own the first
    // time they meet a class: they meet those of a walk and an ending here
    // first, at the usual limit, on an instance of their own.
    {
      ChildProcess other(dir.HelperExecutable("tarvok-helper-warm-up"));
      ProcTaskServices warm(WithGrace(milliseconds(100)));
      warm.TerminateApp(HandleOf(other), NO_UAE_BOX);
    }
    for (int limit = lowest; limit < lowest + 16; ++limit) {
      rlimit tight{static_cast<rlim_t>(limit), saved.rlim_max};
      setrlimit(RLIMIT_NOFILE, &tight);
      Walk walk = WalkAll(tasks);
      bool found = walk.entries.count(target.pid()) == 1;
      bool failed = false;
      try {
        if (found) tasks.TerminateApp(walk.entries[target.pid()].hTask, NO_UAE_BOX);
      } catch (const TaskError& error) {
        setrlimit(RLIMIT_NOFILE, &saved);
        failed = true;
        reported += std::string(error.what()) == "Too many open files";
      }
      setrlimit(RLIMIT_NOFILE, &saved);
      if (found && !failed) return reported > 0 ? 0 : 3;
    }
    return 4;
  });
  EXPECT_EQ(code, 0) << "3: no limit made it fail; 4: it was never ended";
  EXPECT_EQ(target.Reap(kEventBound), SIGTERM);
}

TEST_P(TerminateAppTest, ReportsASignalThatIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  ChildProcess target(dir.HelperExecutable("tarvok-helper-roots-own"));
  HTASK handle = HandleOf(target);
  int code = ExitCodeOfChild([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
    ProcTaskServices tasks(WithGrace(milliseconds(100)));
    try {
      tasks.TerminateApp(handle, NO_UAE_BOX);
    } catch (const TaskError& error) {
      return std::string(error.what()) == "Operation not permitted" ? 0 : 3;
    }
    return 4;
  });
  EXPECT_EQ(code, 0) << "3: another cause was given; 4: the refusal passed silently";
  EXPECT_FALSE(target.WaitUntilEnded(milliseconds(0)));
}

// A SIGKILL refused is no end: none is told, and the next call for the
// process reports the refusal.
TEST_P(TerminateAppTest, ReportsARefusedSigkillAtTheNextCallAndTellsNoEnd) {
  ChildProcess target(dir.HelperExecutable("tarvok-helper-unkillable"), {.ignore_sigterm = true});
  ProcTaskServices tasks(WithGrace(milliseconds(300)));
  std::atomic<int> ends{0};
  tasks.DeliverEndsThrough([](std::function<void()> work) { work(); });
  tasks.SetEndListener([&](HTASK) { ++ends; });
  FailingCalls failing;
  failing.RefuseSignal(SIGKILL, EPERM);
  HTASK handle = HandleOf(target);
  tasks.TerminateApp(handle, NO_UAE_BOX);
  ASSERT_TRUE(PollUntil(kEventBound, [&] { return !tasks.Ending(handle); }));
  EXPECT_EQ(ends, 0) << "a refused SIGKILL was told as an end";
  EXPECT_FALSE(target.WaitUntilEnded(milliseconds(0)));
  try {
    tasks.TerminateApp(HandleOf(target), NO_UAE_BOX);
    ADD_FAILURE() << "the refusal passed silently";
  } catch (const TaskError& error) {
    EXPECT_STREQ(error.what(), "Operation not permitted");
  }
}

// The word of an end may be run at once by the poster, which then hears it
// on the services' own thread.
TEST_P(TerminateAppTest, TellsAnEndThroughAPosterThatRunsTheWorkAtOnce) {
  ChildProcess target(dir.HelperExecutable("tarvok-helper-told"));
  ProcTaskServices tasks(WithGrace(seconds(2)));
  std::atomic<int> ends{0};
  tasks.DeliverEndsThrough([](std::function<void()> work) { work(); });
  tasks.SetEndListener([&](HTASK) { ++ends; });
  tasks.TerminateApp(HandleOf(target), NO_UAE_BOX);
  EXPECT_EQ(target.Reap(kEventBound), SIGTERM);
  EXPECT_TRUE(PollUntil(kEventBound, [&] { return ends == 1; }));
}

// The report of an end is handed to the watch's thread, which may look
// again before it runs it: until then the end still counts, so that the
// look does not take the target for one that went by itself.
TEST_P(TerminateAppTest, AnEndCountsUntilItsReportHasRun) {
  ChildProcess target(dir.HelperExecutable("tarvok-helper-reported"));
  ProcTaskServices tasks(WithGrace(seconds(2)));
  std::mutex mutex;
  std::vector<std::function<void()>> queued;
  tasks.DeliverEndsThrough([&](std::function<void()> work) {
    std::lock_guard lock(mutex);
    queued.push_back(std::move(work));
  });
  int heard = 0;
  tasks.SetEndListener([&](HTASK) { ++heard; });
  HTASK handle = HandleOf(target);
  tasks.TerminateApp(handle, NO_UAE_BOX);
  EXPECT_EQ(target.Reap(kEventBound), SIGTERM);
  ASSERT_TRUE(PollUntil(kEventBound, [&] {
    std::lock_guard lock(mutex);
    return !queued.empty();
  }));
  EXPECT_FALSE(PollUntil(milliseconds(500), [&] { return !tasks.Ending(handle); }))
      << "the end stopped counting before its report ran";
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(mutex);
    work.swap(queued);
  }
  for (auto& item : work) item();
  EXPECT_EQ(heard, 1);
  EXPECT_FALSE(tasks.Ending(handle));
}

TEST_P(TerminateAppTest, ASigkillStillFollowsOnceAThreadCanBeStartedAgain) {
  int code = ExitCodeOfChild([&] {
    // Root starts threads past any limit; another user does not.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
    TempDir own;
    ChildProcess target(own.HelperExecutable("tarvok-helper-nproc"), {.ignore_sigterm = true});
    HTASK handle = HandleOf(target);
    ProcTaskServices tasks(WithGrace(milliseconds(300)));

    rlimit saved{};
    getrlimit(RLIMIT_NPROC, &saved);
    rlimit none{0, saved.rlim_max};
    setrlimit(RLIMIT_NPROC, &none);
    bool reported = false;
    try {
      tasks.TerminateApp(handle, NO_UAE_BOX);
    } catch (const TaskError&) {
      reported = true;
    }
    setrlimit(RLIMIT_NPROC, &saved);
    tasks.TerminateApp(handle, NO_UAE_BOX);
    if (!reported) return 3;
    return target.Reap(kEventBound) == SIGKILL ? 0 : 4;
  });
  EXPECT_EQ(code, 0) << "3: the failed start passed silently; 4: no SIGKILL came";
}

TEST_P(TerminateAppTest, FinishesPendingEndsWhenTheProgramCallsExit) {
  ChildProcess target(dir.HelperExecutable("tarvok-helper-at-exit"), {.ignore_sigterm = true});
  HTASK handle = HandleOf(target);
  int code = ExitCodeOfChild([&]() -> int {
    ProcTaskServices tasks(WithGrace(milliseconds(300)));
    tasks.TerminateApp(handle, NO_UAE_BOX);
    std::exit(1);  // as the windowing library does when the display goes: nothing unwinds
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(target.Reap(kEventBound), SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Pidfd, TerminateAppTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "pidfd" : "kill"; });

// Run in a PID namespace of its own that still sees this one's /proc, a walk
// would give PIDs of this namespace, and the same number names another
// process there. A pidfd for it must be refused rather than signalled.
TEST_F(ProcTaskServicesTest, RefusesAPidfdThatTheProcInUseNumbersOtherwise) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a PID namespace";
  ChildProcess outside(dir.HelperExecutable("tarvok-helper-outside"));
  HTASK handle = HandleOf(outside);
  int code = ExitCodeOfChild([&] {
    if (unshare(CLONE_NEWPID) != 0) return 77;
    pid_t init = fork();
    if (init < 0) return 2;
    if (init > 0) {
      int status = 0;
      waitpid(init, &status, 0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    }
    // The first process of the new namespace: give the next one there the
    // number that the outside target has here.
    std::ofstream("/proc/sys/kernel/ns_last_pid") << handle.pid - 1;
    pid_t twin = fork();
    if (twin == 0) {
      for (;;) pause();  // ends with the namespace
    }
    if (twin != handle.pid) _exit(77);
    ProcTaskServices tasks;
    bool refused = false;
    try {
      tasks.TerminateApp(handle, NO_UAE_BOX);
    } catch (const TaskError&) {
      refused = true;
    }
    bool twin_runs = waitpid(twin, nullptr, WNOHANG) == 0;
    _exit(refused && twin_runs ? 0 : twin_runs ? 3 : 4);
  });
  if (code == 77) GTEST_SKIP() << "no PID namespace can be made here";
  EXPECT_EQ(code, 0) << "3: not refused; 4: the other namespace's process was signalled";
  EXPECT_FALSE(outside.WaitUntilEnded(milliseconds(0)));
}

}  // namespace
