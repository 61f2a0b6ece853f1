#include "platform/proc_task_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/kill_escalator.h"
#include "platform/proc_stat.h"
#include "platform/program_name.h"

namespace {

constexpr long kProcSuperMagic = 0x9fa0;
constexpr std::string_view kDeleted = " (deleted)";

// Only a real procfs counts: an empty folder or something mounted over
// /proc means the list cannot be read.
UniqueFd OpenProc(const std::string& root) {
  UniqueFd fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct statfs info {};
  if (!fd.valid() || fstatfs(fd.get(), &info) != 0 || info.f_type != kProcSuperMagic) {
    return UniqueFd();
  }
  return fd;
}

bool ReadPids(int proc, std::vector<std::int32_t>& pids) {
  pids.clear();
  int fd = openat(proc, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  while (dirent* entry = readdir(dir)) {
    std::int32_t pid = 0;
    const char* end = entry->d_name + strlen(entry->d_name);
    auto [ptr, ec] = std::from_chars(entry->d_name, end, pid);
    if (ec == std::errc() && ptr == end && pid > 0) pids.push_back(pid);
  }
  closedir(dir);
  std::sort(pids.begin(), pids.end());
  return true;
}

// A /proc mounted for another PID namespace numbers other processes than
// the ones a signal would reach: only ours names us as "self".
bool IsOwnProc(int proc, std::int32_t self) {
  char link[16];
  ssize_t size = readlinkat(proc, "self", link, sizeof link);
  if (size <= 0) return false;
  std::int32_t pid = 0;
  auto [ptr, ec] = std::from_chars(link, link + size, pid);
  return ec == std::errc() && ptr == link + size && pid == self;
}

void CopyModule(std::string_view name, TASKENTRY& entry) {
  name = name.substr(0, kMaxModule);
  std::memcpy(entry.szModule, name.data(), name.size());
  entry.szModule[name.size()] = '\0';
}

// The module name of a process whose executable link reads `path`: the
// file name, also once the file has been replaced.
std::string_view ModuleOfExecutable(std::string_view path) {
  if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
  std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path;
}

int PidfdOpen(std::int32_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int PidfdSignal(int pidfd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

[[noreturn]] void ThrowErrno() { throw TaskError(std::strerror(errno)); }

// Where one process's files are read: its own folder, "PID", or that of
// one of its threads, "PID/task/TID".
class ProcessFolder {
 public:
  explicit ProcessFolder(std::int32_t pid)
      : own_end_(std::to_chars(text_, text_ + kNumber, pid).ptr), end_(own_end_) {}

  void MoveToThread(std::int32_t tid) {
    constexpr std::string_view kTask = "/task/";
    char* at = std::copy(kTask.begin(), kTask.end(), own_end_);
    end_ = std::to_chars(at, at + kNumber, tid).ptr;
  }

  /// "FOLDER/leaf", for the calls relative to the /proc handle; valid until
  /// the next call.
  const char* operator()(std::string_view leaf) {
    char* at = end_;
    *at++ = '/';
    at = std::copy(leaf.begin(), leaf.end(), at);
    *at = '\0';
    return text_;
  }

 private:
  static constexpr std::ptrdiff_t kNumber = 11;
  // Two numbers, "/task/" and the longest leaf read, "cmdline".
  char text_[2 * kNumber + 16];
  char* own_end_;
  char* end_;
};

// A process whose main thread has ended (pthread_exit) while others run
// keeps that thread as a zombie, which has no executable link; the threads
// that still run have it. A process of one thread, as every kernel thread
// and plain zombie is, costs a single stat here. Moves `folder` to a
// running thread other than the main one and reads its link into `link`:
// returns the link's size, or -1 and sets errno to ENOENT where no such
// thread runs, or to EACCES where its link is refused. Throws TaskError
// where the threads cannot be listed, as passing over the process might
// pass over the target.
ssize_t ReadAnotherThreadsExecutable(int proc, std::int32_t pid, ProcessFolder& folder,
                                     char (&link)[4096]) {
  if (!HasOtherThreads(proc, pid)) {
    errno = ENOENT;
    return -1;
  }
  UniqueFd threads(openat(proc, folder("task"), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!threads.valid()) {
    if (errno == ENOENT) return -1;  // it has gone
    ThrowErrno();
  }
  alignas(dirent64) char buffer[4096];
  for (;;) {
    ssize_t size = getdents64(threads.get(), buffer, sizeof buffer);
    if (size < 0) {
      if (errno == ENOENT) return -1;  // it has gone
      ThrowErrno();
    }
    if (size == 0) break;
    for (ssize_t at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      std::int32_t tid = 0;
      const char* end = entry->d_name + std::strlen(entry->d_name);
      auto [ptr, ec] = std::from_chars(entry->d_name, end, tid);
      if (ec != std::errc() || ptr != end || tid == pid) continue;
      folder.MoveToThread(tid);
      ssize_t read = readlinkat(proc, folder("exe"), link, sizeof link);
      // ENOENT: this thread is ending too.
      if (read > 0 || errno == EACCES) return read;
    }
  }
  errno = ENOENT;
  return -1;
}

// The first number of a "Name:\t..." line of an fdinfo text.
std::optional<std::int64_t> FdinfoNumber(std::string_view text, std::string_view name) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(name) || line.size() == name.size() || line[name.size()] != ':') continue;
    line.remove_prefix(name.size() + 1);
    while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.remove_prefix(1);
    std::int64_t number = 0;
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), number);
    if (ec == std::errc()) return number;
  }
  return std::nullopt;
}

// True when the /proc at `proc` gives the pidfd's process the number `pid`;
// false when that process has ended. The first NSpid number is its PID in
// the namespace of that /proc (0 when it cannot see it, -1 once it has
// ended); kernels from before NSpid give the same number as Pid. A number
// that differs means the /proc is not of our PID namespace, so its PIDs
// name other processes than ours: that is refused with a TaskError.
bool PidfdIsNumbered(int proc, int pidfd, std::int32_t pid) {
  std::string path = "self/fdinfo/" + std::to_string(pidfd);
  UniqueFd fd(openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC));
  char buffer[512];
  ssize_t size = fd.valid() ? read(fd.get(), buffer, sizeof buffer) : -1;
  if (size < 0) ThrowErrno();
  std::string_view text(buffer, static_cast<std::size_t>(size));
  auto number = FdinfoNumber(text, "NSpid");
  if (!number) number = FdinfoNumber(text, "Pid");
  if (!number) throw TaskError("/proc does not say which process a pidfd names");
  if (*number == -1) return false;
  if (*number != pid) {
    throw TaskError("/proc belongs to another PID namespace");
  }
  return true;
}

}  // namespace

ProcTaskServices::ProcTaskServices() : ProcTaskServices(Options{}) {}

ProcTaskServices::ProcTaskServices(Options options)
    : options_(std::move(options)),
      escalator_(std::make_unique<KillEscalator>(
          options_.proc_root,
          KillEscalator::Timing{options_.display, options_.close_wait, options_.grace})) {}

ProcTaskServices::~ProcTaskServices() = default;

bool ProcTaskServices::TaskFirst(TASKENTRY& entry) {
  list_read_ = false;
  if (entry.dwSize != sizeof(TASKENTRY)) return false;
  next_ = 0;
  // Taken before the list is read, so that whatever takes a listed PID
  // after the walk has seen it started after this moment.
  walk_moment_ = ClockTicksSinceBoot();
  self_ = getpid();
  proc_ = OpenProc(options_.proc_root);
  if (!proc_.valid() || !IsOwnProc(proc_.get(), self_) || !ReadPids(proc_.get(), pids_)) {
    proc_.Reset();
    pids_.clear();
    return false;
  }
  list_read_ = true;
  return DescribeNext(entry);
}

bool ProcTaskServices::TaskNext(TASKENTRY& entry) {
  if (entry.dwSize != sizeof(TASKENTRY) || !proc_.valid()) return false;
  return DescribeNext(entry);
}

bool ProcTaskServices::DescribeNext(TASKENTRY& entry) {
  while (next_ < pids_.size()) {
    std::int32_t pid = pids_[next_++];
    // Never our own process: ending it would end the watch, not the target.
    if (pid == self_ || !DescribeProcess(pid, entry)) continue;
    entry.hTask = {pid, walk_moment_};
    return true;
  }
  return false;
}

bool ProcTaskServices::DescribeProcess(std::int32_t pid, TASKENTRY& entry) {
  ProcessFolder folder(pid);
  char link[4096];
  // Whoever may read a process's executable link may also signal it. The
  // link is refused (EACCES) for the rest: other users' processes, which
  // kill(2) then rules out, and our own non-dumpable ones, which go by the
  // kernel's short name. It is missing (ENOENT) for kernel threads, zombies,
  // processes that have gone since the list was read, and those whose main
  // thread has ended, which are read through another thread.
  ssize_t size = readlinkat(proc_.get(), folder("exe"), link, sizeof link);
  if (size < 0 && errno == ENOENT) {
    size = ReadAnotherThreadsExecutable(proc_.get(), pid, folder, link);
  }
  if (size > 0) {
    std::string_view module = ModuleOfExecutable({link, static_cast<std::size_t>(size)});
    // Only Wine's loaders and script interpreters cost a read more.
    char arguments[kArgumentBufferSize];
    if (NamedByArguments(module)) {
      module = ProgramName(module, ReadArguments(proc_.get(), folder("cmdline"), arguments));
    }
    CopyModule(module, entry);
    return true;
  }
  if (size < 0 && errno == EACCES && kill(pid, 0) == 0) {
    char stat_text[1024];
    const char* stat_path = folder("stat");
    ProcStatRead read = ReadProcStat(proc_.get(), stat_path, stat_text);
    if (read.Gone()) return false;
    // Passing over a process that could not be read (no descriptors or
    // memory left) would pass over the target without a word.
    if (!read.stat) throw TaskError(read.Cause(stat_path));
    if (read.stat->Dead() || (read.stat->flags & kPfKthread) != 0) return false;
    CopyModule(read.stat->comm, entry);
    return true;
  }
  return false;
}

void ProcTaskServices::TerminateApp(HTASK task, std::uint16_t /*flags*/) {
  // Never a process group, the caller's group, init, or this program: a
  // target text that this program's own name holds would end the watch.
  if (task.pid <= 1 || task.pid == getpid()) return;
  // Ready before anything is sent, so that no SIGTERM goes out without the
  // SIGKILL that may have to follow it.
  escalator_->Start();

  UniqueFd proc(open(options_.proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc.valid()) ThrowErrno();

  UniqueFd pidfd;
  if (options_.use_pidfd) {
    pidfd.Reset(PidfdOpen(task.pid));
    if (!pidfd.valid()) {
      if (errno == ESRCH) return;  // it has gone already
      if (errno != ENOSYS) ThrowErrno();
    }
  }
  // The pidfd reaches the process that holds the PID in our namespace; the
  // walk's /proc must number it the same, or it names someone else.
  if (pidfd.valid() && !PidfdIsNumbered(proc.get(), pidfd.get(), task.pid)) return;
  // The pidfd reaches only the process that held the PID when it was opened.
  // A process that started before the walk and holds the PID now has held
  // it all along, so it is the one the walk saw; a later process given the
  // PID started after the walk.
  std::optional<std::uint64_t> start_time = StartTimeOf(proc.get(), task.pid);
  if (!start_time || !StartedBefore(*start_time, task.walk_moment)) return;
  ProcessId target{task.pid, *start_time};

  // With a display its windows are asked first, from the escalator's
  // thread, and the signals follow from there; signal 0 sends nothing, but
  // a refusal shows here, where it can be reported. With none, the SIGTERM
  // goes now.
  bool ask = !options_.display.empty();
  int signal = ask ? 0 : SIGTERM;
  int sent = pidfd.valid() ? PidfdSignal(pidfd.get(), signal) : kill(task.pid, signal);
  if (sent != 0) {
    if (errno == ESRCH) return;
    ThrowErrno();
  }
  if (ask) {
    escalator_->Add(target, std::move(pidfd), KillEscalator::Step::kAsk);
    return;
  }
  // Wakes a stopped target so that it can act on the SIGTERM; it cannot
  // fail where the SIGTERM went through, short of the process ending.
  if (pidfd.valid()) {
    PidfdSignal(pidfd.get(), SIGCONT);
  } else {
    kill(task.pid, SIGCONT);
  }
  escalator_->Add(target, std::move(pidfd), KillEscalator::Step::kKill);
}
