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

/// Whether process `pid` has threads besides its main one, as the /proc
/// mounted at `proc_dir` counts them. A process whose main thread has ended
/// (pthread_exit) while others run shows that thread as a zombie: it still
/// runs where this is true.
[[nodiscard]] bool HasOtherThreads(int proc_dir, std::int32_t pid);

/// The start time of process `pid` as the /proc mounted at `proc_dir` has it,
/// or nothing if there is no such process or it has ended. Throws TaskError
/// with the cause when the file cannot be read for any other reason (no
/// descriptors or memory left).
[[nodiscard]] std::optional<std::uint64_t> StartTimeOf(int proc_dir, std::int32_t pid);

/// Now, on the clock and in the unit of the start times above: clock ticks
/// of CLOCK_BOOTTIME, rounded down as the kernel rounds them.
[[nodiscard]] std::uint64_t ClockTicksSinceBoot();

/// Whether a process that started at `start_time` was already running at
/// `moment` (both in clock ticks since boot). A start within the tick of
/// `moment` counts as later: which came first cannot be told.
[[nodiscard]] constexpr bool StartedBefore(std::uint64_t start_time, std::uint64_t moment) {
  return start_time < moment;
}

/// One process, told apart from any later one given the same PID.
struct ProcessId {
  std::int32_t pid = 0;
  std::uint64_t start_time = 0;  ///< clock ticks since boot

  friend bool operator==(const ProcessId&, const ProcessId&) = default;
};
