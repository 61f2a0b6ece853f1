#pragma once

#include <optional>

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
  /// Listens to `tasks` for the ends it takes on, until it goes.
  WatchCycle(TaskServices& tasks, Clock& clock, WindowOutputs& window,
             WarningOutputs& warnings = NoWarnings());
  ~WatchCycle();
  WatchCycle(const WatchCycle&) = delete;
  WatchCycle& operator=(const WatchCycle&) = delete;

  /// One look at the task list: starts timing the target at its first
  /// sighting and ends it once it has been seen for the limit. That end is
  /// reported once it is over, as the task services tell; a target that is
  /// being ended counts as gone.
  /// A failure to end it throws std::runtime_error, "Cannot end " and the
  /// target text, then the cause; a failure to look at a task of the list
  /// throws "Cannot look for " and the same, leaving the watch as it was.
  /// The next tick tries again.
  void Tick(const WatchSettings& settings, WatchState& state);
  /// Ends whatever task matches the target now, timed or not. Fails as
  /// Tick() does, leaving the watch as it was.
  void KillNow(const WatchSettings& settings, WatchState& state);

 private:
  void LookForTarget(const WatchSettings& settings, WatchState& state);
  void EndTarget(const WatchSettings& settings, const WatchState& state);
  void ShowIdle(WatchState& state);
  /// The end of `task` is over: one ended at its limit is reported now.
  void EndIsOver(HTASK task);

  TaskServices& tasks_;
  Clock& clock_;
  WindowOutputs& window_;
  EndWarnings warnings_;
  // The target ended at its limit, whose end is reported once it is over,
  // with the settings it was ended under.
  std::optional<HTASK> ending_at_limit_;
  WatchSettings ending_settings_;
  // A failing task list shows a modal box, and ticks keep arriving while it
  // is open; those are skipped so that boxes never pile up.
  bool busy_ = false;
};
