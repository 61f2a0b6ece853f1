#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

/// Decides when the user of a refused target is told when it may be
/// started again: once for each program, and at most once a minute, so that
/// a program started over and over does not flood the desktop. A program
/// that lingers after its end is not told again; process IDs are not reused
/// within a few seconds.
class RefusalNotices {
 public:
  /// Program `pid` was refused at `steady` on the steady clock: true when
  /// its user is to be told now.
  [[nodiscard]] bool Refused(std::int32_t pid, std::chrono::nanoseconds steady) {
    bool tell = refused_pid_ != pid && (!last_ || steady - *last_ >= kEvery);
    if (tell) last_ = steady;
    refused_pid_ = pid;
    return tell;
  }
  /// True when `pid` is the program refused last.
  [[nodiscard]] bool IsRefused(std::int32_t pid) const { return refused_pid_ == pid; }
  /// Program `pid` needs no telling: the report of its end tells already,
  /// and counts as the minute's notice when it was given `at` then.
  void Told(std::int32_t pid, std::optional<std::chrono::nanoseconds> at) {
    refused_pid_ = pid;
    if (at) last_ = at;
  }
  /// No program is refused now; the next one is new.
  void Clear() { refused_pid_.reset(); }

 private:
  static constexpr std::chrono::nanoseconds kEvery = std::chrono::minutes(1);
  std::optional<std::int32_t> refused_pid_;
  std::optional<std::chrono::nanoseconds> last_;
};
