#include "watch/watch_cycle.h"

#include <stdexcept>
#include <string>

#include "watch/find_target_task.h"

namespace {

class BusyScope {
 public:
  explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
  ~BusyScope() { busy_ = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& busy_;
};

}  // namespace

void WatchCycle::LookForTarget(const WatchSettings& settings, WatchState& state) {
  HTASK found;
  bool target_found = false;
  try {
    target_found = FindTargetTask(settings.TargetName, found, tasks_, window_);
  } catch (const TaskError& error) {
    throw std::runtime_error("Cannot look for " + settings.TargetName + ": " + error.what());
  }
  state.TargetFound = target_found;
  state.FoundTask = found;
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

// Every timing starts here, and the warnings with it. A fresh limit, with
// nothing of it used yet, gets the whole allowance of extra time again; a
// timing that goes on with time already counted (a rest's limit in all)
// keeps what is left of it, except at the first timing of a run.
void WatchCycle::TimingStarted(const WatchSettings& settings, std::chrono::seconds elapsed) {
  if (elapsed == std::chrono::seconds(0) || !allowance_given_) {
    extra_.Renew(settings);
    allowance_given_ = true;
  }
  warnings_.TimingStarted(settings, elapsed);
}

void WatchCycle::Tick(const WatchSettings& settings, WatchState& state) {
  if (busy_) return;
  BusyScope scope(busy_);

  LookForTarget(settings, state);
  if (!state.TargetFound) {
    rest_.Absent(settings);
    warnings_.Gone();
    ShowIdle(state);
    return;
  }
  if (rest_.Refuses(settings, state.FoundTask.pid)) {
    state.TargetTask = state.FoundTask;
    EndTarget(settings, state);
    ShowIdle(state);
    return;
  }
  if (!state.Watching) {
    state.TargetTask = state.FoundTask;
    state.StartSeconds = SecondsOfDay(clock_.LocalTime());
    state.StartSteady = rest_.TimingStarted(settings);
    state.Watching = true;
    window_.SetStatusText("Active");
    window_.SetKillNowEnabled(true);
    sighted_ = clock_.Steady();
    counted_ = rest_.Used() + ElapsedWholeSeconds(state.StartSteady, sighted_);
    TimingStarted(settings, counted_);
    return;
  }
  state.TargetTask = state.FoundTask;
  rest_.Seen();
  auto elapsed = rest_.Used() + ElapsedWholeSeconds(state.StartSteady, clock_.Steady());
  if (static_cast<double>(elapsed.count()) >= extra_.LimitSeconds(settings)) {
    extra_.Close();
    EndTarget(settings, state);
    warnings_.EndedAtLimit(settings);
    if (rest_.EndedAtLimit(settings, state.TargetTask.pid)) ShowIdle(state);
  } else {
    warnings_.StillRunning(settings, elapsed);
  }
}

void WatchCycle::KillNow(const WatchSettings& settings, WatchState& state) {
  if (busy_) return;
  BusyScope scope(busy_);

  LookForTarget(settings, state);
  if (!state.TargetFound) return;
  state.TargetTask = state.FoundTask;
  EndTarget(settings, state);
  rest_.KilledNow(settings);
  warnings_.Gone();
  ShowIdle(state);
}

bool WatchCycle::AddExtraTime(const WatchState& state) {
  if (!state.Watching || !extra_.Take()) return false;
  warnings_.Extended();
  return true;
}

std::int16_t WatchCycle::ExtraTimeOffered(const WatchState& state) const {
  return state.Watching ? extra_.Offer() : std::int16_t{0};
}

WatchTiming WatchCycle::Timing(const WatchSettings& settings) const {
  return {extra_.LimitSeconds(settings), sighted_, counted_, rest_.RestEnds()};
}
