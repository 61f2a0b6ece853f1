#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "watch/task_services.h"

/// The few fields of /proc/PID/stat that the task list needs.
struct ProcStat {
  std::string_view comm;  ///< points into the text that was parsed
  char state = '?';
  std::int64_t parent = 0;  ///< the parent's PID
  std::uint64_t flags = 0;
  std::uint64_t start_time = 0;

  /// A zombie, or a process the kernel is taking away.
  [[nodiscard]] bool Dead() const { return state == 'Z' || state == 'X' || state == 'x'; }
};

inline constexpr std::uint64_t kPfKthread = 0x00200000;

/// Parses the text of a stat file. The name is taken up to the last ")",
/// since a process may call itself anything, ")" and spaces included.
[[nodiscard]] std::optional<ProcStat> ParseProcStat(std::string_view text);

/// What reading a stat file gave: the fields, or why there are none.
struct ProcStatRead {
  std::optional<ProcStat> stat;
  /// The errno of the open or read that failed; 0 when the text was read
  /// but cannot be understood.
  int error = 0;

  /// The process has gone: there is no such file (ENOENT), or the process
  /// ended between the open and the read (ESRCH).
  [[nodiscard]] bool Gone() const { return !stat && (error == ENOENT || error == ESRCH); }
  /// Why there are no fields, for a TaskError; `path` names the file read.
  [[nodiscard]] std::string Cause(std::string_view path) const;
};

/// Reads and parses the stat file at `path`, relative to the folder `dir`.
/// `buffer` receives the text that `comm` points into. The caller decides
/// what a failure means.
[[nodiscard]] ProcStatRead ReadProcStat(int dir, const char* path, char (&buffer)[1024]);
