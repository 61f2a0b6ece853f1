#include "watch/watch_cycle.h"

#include <stdexcept>
#include <string>

#include "watch/find_target_task.h"

bool WatchCycle::LookForTarget(const WatchSettings& settings, WatchState& state) {
  const std::uint64_t look = ++looks_;
  HTASK found;
  bool target_found = false;
  try {
    target_found = FindTargetTask(settings.TargetName, found, tasks_, window_);
  } catch (const TaskError& error) {
    throw std::runtime_error("Cannot look for " + settings.TargetName + ": " + error.what());
  }
  // A box that the lookup showed may have run a loop of its own, in which
  // later ticks and clicks looked again and acted on what they found. Their
  // answer is newer than this one, which then decides nothing.
  if (look != looks_) return false;
  state.TargetFound = target_found;
  state.FoundTask = found;
  return true;
}

void WatchCycle::EndTarget(const WatchSettings& settings, const WatchState& state) {
  try {
    tasks_.TerminateApp(state.TargetTask, NO_UAE_BOX);
  } catch (const TaskError& error) {
    throw std::runtime_error("Cannot end " + settings.TargetName + ": " + error.what());
  }
}

void WatchCycle::ShowIdle(WatchState& state) {
  state.Watching = false;
  window_.SetStatusText("Inactive");
  window_.SetKillNowEnabled(false);
}

void WatchCycle::Tick(const WatchSettings& settings, WatchState& state) {
  if (!LookForTarget(settings, state)) return;
  if (!state.TargetFound) {
    warnings_.Gone();
    ShowIdle(state);
    return;
  }
  if (!state.Watching) {
    state.TargetTask = state.FoundTask;
    state.StartSeconds = SecondsOfDay(clock_.LocalTime());
    state.StartSteady = clock_.Steady();
    state.Watching = true;
    window_.SetStatusText("Active");
    window_.SetKillNowEnabled(true);
    warnings_.TimingStarted(settings);
    return;
  }
  state.TargetTask = state.FoundTask;
  auto elapsed = ElapsedWholeSeconds(state.StartSteady, clock_.Steady());
  if (static_cast<double>(elapsed.count()) >= settings.LimitSeconds) {
    EndTarget(settings, state);
    warnings_.EndedAtLimit(settings);
  } else {
    warnings_.StillRunning(settings, elapsed);
  }
}

void WatchCycle::KillNow(const WatchSettings& settings, WatchState& state) {
  if (!LookForTarget(settings, state) || !state.TargetFound) return;
  state.TargetTask = state.FoundTask;
  EndTarget(settings, state);
  warnings_.Gone();
  ShowIdle(state);
}
