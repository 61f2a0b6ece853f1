#pragma once

#include <string>

#include "fakes/recording_window.h"
#include "fakes/test_watch_settings.h"
#include "platform/proc/proc_task_services.h"
#include "platform/session/system_clock.h"
#include "watch/watch_cycle.h"

/// The watch over the real task list and clock, reporting to a recording
/// window, for `target` with a limit of `limit_minutes`.
struct RealWatch {
  RealWatch(std::string target, std::int16_t limit_minutes) {
    InitTestWatch(settings, state, std::move(target), limit_minutes);
  }

  void Tick() { cycle.Tick(settings, state); }

  ProcTaskServices tasks;
  SystemClock clock;
  RecordingWindow window;
  WatchCycle cycle{tasks, clock, window};
  WatchSettings settings;
  WatchState state;
};
