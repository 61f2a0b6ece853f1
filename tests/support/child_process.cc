#include "support/child_process.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/proc/boot_clock.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// fork(), but into the PID given.
pid_t ForkAs(pid_t pid) {
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<std::uintptr_t>(&pid);
  args.set_tid_size = 1;
  return static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
}

}  // namespace

std::string FileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void PutFile(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tarvok-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path TempDir::HelperExecutable(const std::string& name, const fs::path& program) const {
  fs::path copy = path_ / name;
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all);
  return copy;
}

ChildProcess::ChildProcess(const fs::path& executable, Options options) {
  // Everything the child needs is made before fork: other threads may hold
  // the allocator's lock at that moment.
  std::string name = options.argv0.empty() ? executable.filename().string() : options.argv0;
  std::vector<char*> argv{name.data()};
  for (std::string& arg : options.args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The first of two entries with one name is the one that counts.
  std::vector<char*> envp;
  for (std::string& entry : options.env) envp.push_back(entry.data());
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  envp.push_back(nullptr);
  int output = -1;
  if (!options.output.empty()) {
    output = open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0) throw std::runtime_error("cannot create " + options.output.string());
  }

  pid_t parent = getpid();
  pid_ = options.pid > 0 ? ForkAs(options.pid) : fork();
  if (pid_ < 0) {
    int error = errno;
    if (output >= 0) close(output);
    throw std::system_error(error, std::generic_category(), "cannot start " + name);
  }
  if (pid_ == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that died
    if (getppid() != parent) _exit(127);
    if (options.ignore_sigterm) signal(SIGTERM, SIG_IGN);  // kept across exec
    if (output >= 0 && dup2(output, STDOUT_FILENO) < 0) _exit(126);
    execve(executable.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (output >= 0) close(output);
  fs::path runs = options.runs.empty() ? executable : options.runs;
  fs::path link = fs::path("/proc") / std::to_string(pid_) / "exe";
  bool started = PollUntil(kEventBound, [&] {
    std::error_code error;
    return fs::read_symlink(link, error) == runs;
  });
  if (!started) throw std::runtime_error("helper did not start: " + executable.string());
  WaitUntilStartedBeforeNow(pid_);
}

ChildProcess::~ChildProcess() {
  if (reaped_) return;
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool ChildProcess::WaitUntilEnded(std::chrono::milliseconds bound) {
  return PollUntil(bound, [&] {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
  });
}

std::optional<int> ChildProcess::Reap(std::chrono::milliseconds bound) {
  if (!WaitUntilEnded(bound)) return std::nullopt;
  // Whatever a script started dies with it, while the unreaped leader still
  // holds the group's id, so that no later process can have taken it.
  kill(-pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  reaped_ = true;
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::uint64_t StartTimeOfProcess(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return std::stoull(field);
}

void WaitUntilStartedBeforeNow(pid_t pid) {
  std::uint64_t start_time = StartTimeOfProcess(pid);
  // A tick is 10 ms on every Linux; the bound only guards against a clock
  // that does not move.
  bool passed = PollUntil(kEventBound, [&] { return ClockTicksSinceBoot() > start_time; });
  (void)passed;
}
