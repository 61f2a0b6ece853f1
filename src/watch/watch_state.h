#pragma once

#include <chrono>

#include "watch/task_services.h"

/// Where the watch stands between two ticks.
struct WatchState {
  bool TargetFound = false;  ///< the latest lookup found the target
  bool Watching = false;     ///< the target has been seen and is being timed
  HTASK FoundTask;           ///< the task the latest lookup delivered
  HTASK TargetTask;          ///< the task a termination is aimed at
  double StartSeconds = 0;   ///< local seconds of day at the first sighting
  /// The first sighting on the steady clock, less the time paused while the
  /// session was locked. Elapsed time counts from here, so that midnight and
  /// changes of the wall clock do not disturb a watch.
  std::chrono::nanoseconds StartSteady{};
};
