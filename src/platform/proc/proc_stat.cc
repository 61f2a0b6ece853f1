#include "platform/proc/proc_stat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/unique_fd.h"

std::optional<ProcStat> ParseProcStat(std::string_view text) {
  std::size_t open = text.find('(');
  std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcStat stat;
  stat.comm = text.substr(open + 1, close - open - 1);

  // Fields after the name, counted from 3 as proc(5) does.
  std::string_view rest = text.substr(close + 1);
  int field = 2;
  std::size_t pos = 0;
  while (pos < rest.size() && field < 22) {
    while (pos < rest.size() && rest[pos] == ' ') ++pos;
    std::size_t end = rest.find(' ', pos);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view token = rest.substr(pos, end - pos);
    pos = end;
    if (token.empty()) break;
    ++field;
    if (field == 3) {
      stat.state = token[0];
    } else if (field == 9 || field == 22) {
      std::uint64_t& out = field == 9 ? stat.flags : stat.start_time;
      auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
      if (ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
    }
  }
  if (field < 22) return std::nullopt;
  return stat;
}

std::string ProcStatRead::Cause(std::string_view path) const {
  if (error != 0) return std::strerror(error);
  return "/proc/" + std::string(path) + " cannot be understood";
}

ProcStatRead ReadProcStat(int dir, const char* path, char (&buffer)[1024]) {
  ProcStatRead result;
  UniqueFd fd(openat(dir, path, O_RDONLY | O_CLOEXEC));
  ssize_t size = fd.valid() ? read(fd.get(), buffer, sizeof buffer) : -1;
  if (size < 0) {
    result.error = errno;
  } else {
    result.stat = ParseProcStat(std::string_view(buffer, static_cast<std::size_t>(size)));
  }
  return result;
}

bool HasOtherThreads(int proc_dir, std::int32_t pid) {
  // /proc gives a process's task folder a link count of 2 plus its threads,
  // an ended main thread among them: this costs one stat and no descriptor.
  std::string path = std::to_string(pid) + "/task";
  struct stat task {};
  return fstatat(proc_dir, path.c_str(), &task, 0) == 0 && task.st_nlink > 3;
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

std::uint64_t ClockTicksSinceBoot() {
  static const std::uint64_t kNanosecondsPerTick =
      1'000'000'000 / static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  std::uint64_t nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000 +
                              static_cast<std::uint64_t>(now.tv_nsec);
  return nanoseconds / kNanosecondsPerTick;
}
