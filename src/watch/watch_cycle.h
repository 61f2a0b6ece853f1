#pragma once

#include <cstdint>
#include <optional>

#include "settings/command_line.h"
#include "watch/clock.h"
#include "watch/day.h"
#include "watch/end_warnings.h"
#include "watch/extra_time.h"
#include "watch/pausing_clock.h"
#include "watch/refusal_notices.h"
#include "watch/rest.h"
#include "watch/rest_store.h"
#include "watch/session_lock.h"
#include "watch/target_status.h"
#include "watch/task_services.h"
#include "watch/time_zone.h"
#include "watch/usage_record.h"
#include "watch/warnings.h"
#include "watch/watch_state.h"
#include "watch/window_outputs.h"

/// The watch tick and the kill-now operation over one settings record and
/// one state record. Holds references only; all must outlive it. The
/// user's warnings before the end go to `warnings`. With a rest or a day's
/// start in the settings the time in all is kept in `rests`; without one it
/// is not used. The day's start and the allowed hours are local times in
/// `zone`.
/// With PauseWhileLocked the timing stands still while `lock` says the
/// session is locked; without it `lock` changes nothing.
/// The target's daily running time and ends go to `usage`, unless the
/// settings turn that off; paused time does not count.
class WatchCycle {
 public:
  /// Listens to `tasks` for the ends it takes on, and to `lock` for its
  /// changes, until it goes.
  WatchCycle(TaskServices& tasks, Clock& clock, WindowOutputs& window,
             WarningOutputs& warnings = NoWarnings(), RestStore& rests = MemoryRests(),
             TimeZone& zone = Utc(), SessionLock& lock = NeverLocked(),
             UsageStore& usage = NoUsageStore());
  /// Writes the time of a target that is running into the usage history.
  ~WatchCycle();
  WatchCycle(const WatchCycle&) = delete;
  WatchCycle& operator=(const WatchCycle&) = delete;

  /// One look at the task list: starts timing the target at its first
  /// sighting and ends it once it has been seen for the limit. That end is
  /// reported once it is over, as the task services tell; a target that is
  /// being ended counts as gone. With a rest, the limit is its time in all,
  /// and during the rest it is ended at once. With a day's start, likewise
  /// over the day, and a target that runs into a new day goes on with the
  /// new day's limit from then. Outside the allowed hours the target is
  /// ended at once; inside them their end is an end like the limit's,
  /// whichever comes first.
  /// While the timing is paused the target is neither warned nor ended,
  /// but for the end of its allowed hours; the status reads "Paused".
  /// A failure to end it throws std::runtime_error, "Cannot end " and the
  /// target text, then the cause; a failure to look at a task of the list
  /// throws "Cannot look for " and the same, leaving the watch as it was.
  /// The next tick tries again. Ticks and clicks that come while one waits
  /// in a box of the lookup run in full; the one that waited then changes
  /// nothing, as what it found is older than what they found.
  void Tick(const WatchSettings& settings, WatchState& state);
  /// Ends whatever task matches the target now, timed or not. Fails as
  /// Tick() does, leaving the watch as it was.
  void KillNow(const WatchSettings& settings, WatchState& state);
  /// The user asks for more time: adds the extra time on offer to the
  /// timing under way and returns true. Does nothing and returns false when
  /// nothing is being timed, its end has come, or the allowance is spent.
  bool AddExtraTime(const WatchState& state);
  /// The minutes AddExtraTime() would add now; 0 when it would do nothing.
  [[nodiscard]] std::int16_t ExtraTimeOffered(const WatchState& state) const;

  /// The rules of the rest, for a display of the time left and the rest.
  [[nodiscard]] Rest& TimeInAll() { return rest_; }
  /// What a display of the time left between ticks needs beyond `state`,
  /// for CurrentTargetStatus().
  [[nodiscard]] WatchTiming Timing(const WatchSettings& settings) const;
  /// The clock that Timing() is read on: the steady one with the time the
  /// watch was paused taken out.
  [[nodiscard]] Clock& TimingClock() { return counting_; }

 private:
  /// Looks for the target and notes what it found in `state`; false, with
  /// `state` untouched, when a newer scan ran while this one waited.
  [[nodiscard]] bool ScanForTarget(const WatchSettings& settings, WatchState& state);
  void TerminateTarget(const WatchSettings& settings, const WatchState& state);
  void ShowIdle(WatchState& state);
  // "Active", or "Paused" while the time stands still.
  void ShowTimed();
  // The lock or the pausing changed: the time, the warnings and the status
  // follow.
  void FollowLock();
  // The parts of a tick, by what the scan found.
  void TargetNotFound(const WatchSettings& settings, WatchState& state);
  void StartWatching(const WatchSettings& settings, WatchState& state);
  void TimeTarget(const WatchSettings& settings, WatchState& state);
  void TerminateAtLimit(const WatchSettings& settings, WatchState& state);
  void TimingStarted(const WatchSettings& settings, std::chrono::seconds elapsed);
  /// Refuses the target found when it is outside its allowed hours, and
  /// otherwise lets their end cap the timing's; true when refused.
  [[nodiscard]] bool OutsideHours(const WatchSettings& settings, WatchState& state);
  /// The end of `task` is over: one ended at its limit is reported now.
  void TerminationOver(HTASK task);
  /// Reports the end under way, the last at the limit, as over.
  void ReportEnd();

  TaskServices& tasks_;
  Clock& clock_;
  WindowOutputs& window_;
  WarningOutputs& out_;
  TimeZone& zone_;
  SessionLock& lock_;
  PausingClock counting_;  // before rest_, which counts on it
  ExtraTime extra_;        // before warnings_, which reads it
  EndWarnings warnings_;
  Rest rest_;
  UsageRecord usage_;
  bool allowance_given_ = false;         // the extra time's allowance, in this run
  bool timed_ = false;                   // the status shows a timing
  std::chrono::nanoseconds sighted_{0};  // on counting_, the timing's first tick
  std::chrono::seconds counted_{0};      // against the limit at that tick
  DayClock hours_clock_;
  RefusalNotices hours_notices_;
  std::optional<std::int64_t> hours_begin_;  // wall, after a refusal outside them
  // The target ended at its limit, whose end is reported once it is over,
  // with the settings it was ended under.
  std::optional<HTASK> ending_at_limit_;
  WatchSettings ending_settings_;
  // When that end came with the allowed hours' end: when they begin again.
  std::optional<std::int64_t> ending_hours_begin_;
  // Counts the scans begun, so that a scan can tell whether another began
  // while it waited.
  std::uint64_t scans_ = 0;
};
