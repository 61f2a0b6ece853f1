#include "platform/proc/process_identity.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/errno_error.h"
#include "platform/pidfd.h"
#include "platform/proc/proc_root.h"
#include "platform/proc/proc_stat.h"
#include "platform/proc/thread_count.h"

namespace {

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
// ended); kernels from before NSpid give the same number as Pid.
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
  if (*number != pid) throw TaskError("/proc belongs to another PID namespace");
  return true;
}

}  // namespace

std::optional<IdentifiedProcess> IdentifyProcess(int proc, HTASK task, bool use_pidfd) {
  UniqueFd pidfd;
  if (use_pidfd) {
    pidfd.Reset(pidfd_open(task.pid, 0));
    if (!pidfd.valid()) {
      if (errno == ESRCH) return std::nullopt;  // it has gone already
      if (errno != ENOSYS) ThrowErrno();
    }
  }
  if (pidfd.valid() && !PidfdIsNumbered(proc, pidfd.get(), task.pid)) return std::nullopt;
  // The pidfd reaches only the process that held the PID when it was
  // opened; the start time read after it tells whether that is the walk's.
  std::optional<std::uint64_t> start_time = StartTimeOf(proc, task.pid);
  if (!start_time || !StartedBefore(*start_time, task.walk_moment)) return std::nullopt;
  return IdentifiedProcess{{task.pid, *start_time}, std::move(pidfd)};
}

bool StillRuns(const std::string& proc_root, const ProcessId& process, const UniqueFd& pidfd) {
  if (pidfd.valid()) {
    pollfd ended{pidfd.get(), POLLIN, 0};
    for (;;) {
      int ready = poll(&ended, 1, 0);
      if (ready >= 0) return ready == 0;
      // A failed poll says nothing of the process: an interrupted one is
      // asked again, any other failure is reported.
      if (errno != EINTR) ThrowErrno();
    }
  }
  UniqueFd proc = OpenProcRoot(proc_root);
  return StartTimeOf(proc.get(), process.pid) == process.start_time;
}

std::optional<std::uint64_t> StartTimeOf(int proc_dir, std::int32_t pid) {
  std::string path = std::to_string(pid) + "/stat";
  char buffer[1024];
  ProcStatRead read = ReadProcStat(proc_dir, path.c_str(), buffer);
  if (read.Gone()) return std::nullopt;
  if (!read.stat) throw TaskError(read.Cause(path));
  if (read.stat->Dead() && !(read.stat->state == 'Z' && HasOtherThreads(proc_dir, pid))) {
    return std::nullopt;
  }
  return read.stat->start_time;
}
