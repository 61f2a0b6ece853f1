#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/command_line.h"
#include "watch/clock.h"
#include "watch/day.h"
#include "watch/task_services.h"
#include "watch/time_zone.h"
#include "watch/usage_history.h"

/// Where the usage history is kept. Abstract so that the watch holds no
/// file-system code and tests see each write.
class UsageStore {
 public:
  virtual ~UsageStore() = default;
  /// Counts `added` into the history (AddUsage), `today` being the newest
  /// day. Never throws for the store's own failures.
  virtual void Add(const std::vector<UsageLine>& added, std::chrono::local_days today) = 0;
};

/// A store that keeps nothing, for watches that are given none.
[[nodiscard]] inline UsageStore& NoUsageStore() {
  class Nowhere final : public UsageStore {
    void Add(const std::vector<UsageLine>&, std::chrono::local_days) override {}
  };
  static Nowhere nowhere;
  return nowhere;
}

/// The daily record of one watch: how long its target counted as running
/// each day, and the ends by Tarvok. A day is the local day, or with a
/// day's start the day that the allowance counts (DayOf). Time is counted on
/// the steady clock, so suspended time is not, and the days are told by the
/// day's clock (DayClock). It writes only at changes: when the running
/// ends, at an end by Tarvok, and at the first look after a new day has
/// begun while the target runs, the time so far split at the day's start.
/// Holds references only; all must outlive it.
class UsageRecord {
 public:
  UsageRecord(UsageStore& store, Clock& clock, TimeZone& zone);

  /// The target of `settings` runs and its time counts, from now if it did
  /// not before. Writes only when a new day has begun since the last write.
  void Running(const WatchSettings& settings);
  /// Its time no longer counts (it is gone, ended, or Tarvok exits): the
  /// time since Running() is written.
  void Stopped();
  /// Tarvok ended `task` of `settings`' target: one end today, once for
  /// each process however often it is ended; the running stops with it.
  void Ended(const WatchSettings& settings, HTASK task);

 private:
  struct Span {
    std::string text;
    MinuteOfDay day_start = 0;
    std::chrono::nanoseconds steady{};  // where the time not yet written starts
    std::int64_t wall = 0;              // the same moment on the day's clock
  };
  // Writes the time of the running up to now, and `ends` ends of `text`
  // today, then starts the running afresh from now.
  void Write(const std::string& text, MinuteOfDay day_start, std::int64_t ends);

  UsageStore& store_;
  Clock& clock_;
  TimeZone& zone_;
  DayClock day_clock_;
  std::optional<Span> running_;
  std::optional<std::int32_t> last_ended_pid_;
};
