/*
 * Reads a stat file with one read into the caller's buffer and picks fields out by position. The
 * parsed name is a view into that buffer, so it holds only until the buffer is reused. A failed
 * open or read leaves its errno, while text that does not parse leaves no fields and an error of
 * 0.
 */
#include "platform/proc/proc_stat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/errno_error.h"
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
  // The first token raises this to 3, the state. In "7 (a) b) S 1" the name is "a) b", S is field
  // 3 and the parent 1 is field 4.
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
    } else if (field == 4) {
      auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), stat.parent);
      // The whole token must be a number: "12x" stops at the x and is refused.
      if (ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
    } else if (field == 9 || field == 22) {
      std::uint64_t& out = field == 9 ? stat.flags : stat.start_time;
      auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
      if (ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
    }
  }
  // Text that ends early is refused, not given a start time of 0.
  if (field < 22) return std::nullopt;
  return stat;
}

std::string ProcStatRead::Cause(std::string_view path) const {
  if (error != 0) return ErrnoText(error);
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
