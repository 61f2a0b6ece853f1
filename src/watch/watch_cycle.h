#pragma once

#include <cstdint>

#include "settings/watch_settings.h"
#include "settings/window_outputs.h"
#include "watch/clock.h"
#include "watch/end_warnings.h"
#include "watch/task_services.h"
#include "watch/warnings.h"
#include "watch/watch_state.h"

/// The watch tick and the kill-now operation over one settings record and
/// one state record. Holds references only; all must outlive it. The
/// user's warnings before the end go to `warnings`.
class WatchCycle {
 public:
  WatchCycle(TaskServices& tasks, Clock& clock, WindowOutputs& window,
             WarningOutputs& warnings = NoWarnings())
      : tasks_(tasks), clock_(clock), window_(window), warnings_(warnings) {}

  /// One look at the task list: starts timing the target at its first
  /// sighting and ends it once it has been seen for the limit.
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

 private:
  /// Looks for the target and notes what it found in `state`; false, with
  /// `state` untouched, when a newer look ran while this one waited.
  [[nodiscard]] bool LookForTarget(const WatchSettings& settings, WatchState& state);
  void EndTarget(const WatchSettings& settings, const WatchState& state);
  void ShowIdle(WatchState& state);

  TaskServices& tasks_;
  Clock& clock_;
  WindowOutputs& window_;
  EndWarnings warnings_;
  // Counts the looks begun, so that a look can tell whether another began
  // while it waited.
  std::uint64_t looks_ = 0;
};
