#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/command_line.h"
#include "watch/clock.h"
#include "watch/day.h"
#include "watch/refusal_notices.h"
#include "watch/rest_store.h"
#include "watch/time_zone.h"
#include "watch/warnings.h"

/// The rules of a watch with a rest (RestMinutes above 0): the limit counts
/// the target's time in all, over every sighting and across restarts of the
/// target and of the program; once the limit is reached the target may not
/// run until the rest is over; and a rest's worth of absence in a row gives
/// the limit afresh. The watch tick tells it what it saw; it keeps the time
/// used in `store` and says when a target must be refused.
///
/// With a day's start (DayStart) the limit is the day's allowance instead,
/// or as well: time counts in all in the same way, and at the day's start
/// the time used goes back to 0 and a rest is over. A target used up with no
/// rest is refused until the next day begins. The day is kept as the local
/// date of its last renewal, so that no change of the clock, of the time
/// zone or of daylight saving gives two renewals in one day.
///
/// With neither every call does nothing and Used() is always 0, so that the
/// watch times each sighting on its own and keeps nothing.
///
/// No clock change moves what it counts: within one boot, across restarts of
/// the program too, a rest and an absence are measured on the boot-time
/// clock and play on the steady clock; only across a reboot do wall-clock
/// times count, and then a rest lasts at least as long as the wall clock
/// says, and the time the machine was off never counts as play.
///
/// The store is written only when something changes: a first sighting, an
/// absence, an end, the start or the end of a rest; and while the target is
/// timed, a checkpoint of the time used at most once a minute, so that a
/// crash loses at most a minute of it. Never at a tick that changes nothing.
class Rest {
 public:
  /// Holds references only; all must outlive it.
  Rest(RestStore& store, Clock& clock, WarningOutputs& out, TimeZone& zone = Utc())
      : store_(store), clock_(clock), out_(out), zone_(zone), day_clock_(clock) {}
  /// A timing under way is kept as lasting until now, and goes on.
  ~Rest();
  Rest(const Rest&) = delete;
  Rest& operator=(const Rest&) = delete;

  /// A tick found the target, process `pid`. True when a rest is running:
  /// the target must be ended at once, and its user has been told when it
  /// may be started again (once per program, at most once a minute). A rest
  /// that is over ends here.
  [[nodiscard]] bool Refuses(const WatchSettings& settings, std::int32_t pid);
  /// The target's timing starts at this tick. Returns where it started on
  /// the steady clock: now, or earlier when a timing kept in the store goes
  /// on (a restarted program counts its target as having run all along).
  [[nodiscard]] std::chrono::nanoseconds TimingStarted(const WatchSettings& settings);
  /// A poll saw the timed target again: should it go, its time counts up to
  /// this poll. The time used is kept once a minute.
  void TargetSeenAgain(const WatchSettings& settings);
  /// A poll that saw the timed target: when a new day has begun, and with
  /// it a new allowance, the timing starts again now, and this returns that
  /// moment on the steady clock; else nothing.
  [[nodiscard]] std::optional<std::chrono::nanoseconds> DayBegan(const WatchSettings& settings);
  /// The target's time counted before the timing under way.
  [[nodiscard]] std::chrono::seconds Used() const { return used_; }
  /// The poll found no target: the timing under way ends at the last poll
  /// that saw it, and a rest that is over, or a long enough absence, renews
  /// the limit.
  void TargetNotFound(const WatchSettings& settings);
  /// The target, process `pid`, has been ended at its limit: the rest starts
  /// now. True when a rest runs, so the watch no longer times the target.
  [[nodiscard]] bool EndedAtLimit(const WatchSettings& settings, std::int32_t pid);
  /// The target has been ended at the user's request: no rest, and the time
  /// it ran stays counted.
  void KilledNow(const WatchSettings& settings);

  /// For a status display: the time left in all, while timing with a rest.
  [[nodiscard]] std::optional<std::chrono::seconds> TimeLeft(const WatchSettings& settings);
  /// For a status display: when a running rest ends, in wall-clock seconds.
  /// What is left of it counts from now, whatever the wall clock was set to.
  [[nodiscard]] std::optional<std::int64_t> RestEnds() const;

 private:
  // `at` as a wall-clock time read now: within its boot, what is left until
  // it counts from now, whatever the wall clock was set to.
  [[nodiscard]] std::int64_t WallOf(const Moment& at) const;
  // The moment at `day_seconds` on the day's clock (DayNow).
  [[nodiscard]] Moment MomentAtDayTime(const WatchSettings& settings, std::int64_t day_seconds);
  // Gives the day's allowance afresh when a day has begun since it was last
  // given; true when it did.
  bool RenewForDay(const WatchSettings& settings);
  // The day's clock (DayClock), its anchor kept in the record.
  [[nodiscard]] std::int64_t DayNow(const WatchSettings& settings);
  // When a refused target may be started again.
  [[nodiscard]] std::int64_t RefusedUntil(const WatchSettings& settings);
  [[nodiscard]] std::chrono::seconds TimingSoFar() const;
  // Reads the store the first time only, and again when `reread`.
  void Load(const WatchSettings& settings, bool reread);
  // Makes `change` to the record kept and takes what the store then holds.
  void UpdateRecord(const WatchSettings& settings, const std::function<void(RestRecord&)>& change);
  // Ends the timing under way at `until` on the steady clock; `now` is the
  // moment of the steady clock's present reading.
  void CountTiming(RestRecord& record, std::chrono::nanoseconds until, const Moment& now);
  // Keeps the time used so far, the timing going on.
  void Checkpoint();

  RestStore& store_;
  Clock& clock_;
  WarningOutputs& out_;
  TimeZone& zone_;
  DayClock day_clock_;
  std::string target_;  // the text whose record is held, once loaded
  bool loaded_ = false;
  RestRecord record_;
  std::chrono::seconds used_{0};
  std::optional<std::chrono::nanoseconds> timing_start_;  // steady
  std::chrono::nanoseconds last_seen_{};                  // steady
  RefusalNotices notices_;                                // of the programs ended for the rest
  std::chrono::nanoseconds checkpoint_{};                 // steady: the time used was last kept
};
