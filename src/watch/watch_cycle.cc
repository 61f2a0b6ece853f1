#include "watch/watch_cycle.h"

#include <stdexcept>
#include <string>

#include "watch/day.h"
#include "watch/find_target_task.h"

WatchCycle::WatchCycle(TaskServices& tasks, Clock& clock, WindowOutputs& window,
                       WarningOutputs& warnings, RestStore& rests, TimeZone& zone,
                       SessionLock& lock, UsageStore& usage)
    : tasks_(tasks),
      clock_(clock),
      window_(window),
      out_(warnings),
      zone_(zone),
      lock_(lock),
      counting_(clock, lock),
      warnings_(warnings, extra_),
      rest_(rests, counting_, warnings, zone),
      usage_(usage, counting_, zone),
      hours_clock_(clock) {
  tasks_.SetEndListener([this](HTASK task) { TerminationOver(task); });
  tasks_.SetQuestionListener([this](HTASK task, std::chrono::seconds wait) {
    // Only an end at the limit is told of; one at the user's request was
    // made in front of them.
    if (ending_at_limit_ == task) warnings_.Asking(ending_settings_, wait);
  });
  lock_.SetChangeListener([this] { FollowLock(); });
}

WatchCycle::~WatchCycle() {
  lock_.SetChangeListener({});
  tasks_.SetEndListener({});
  tasks_.SetQuestionListener({});
  usage_.Stopped();
}

void WatchCycle::FollowLock() {
  counting_.Follow();
  warnings_.Paused(counting_.Paused());
  if (timed_) ShowTimed();
}

void WatchCycle::TerminationOver(HTASK task) {
  if (ending_at_limit_ != task) return;
  ReportEnd();
}

void WatchCycle::ReportEnd() {
  ending_at_limit_.reset();
  if (ending_hours_begin_)
    warnings_.EndedOutsideHours(ending_settings_, *ending_hours_begin_);
  else
    warnings_.EndedAtLimit(ending_settings_);
}

bool WatchCycle::ScanForTarget(const WatchSettings& settings, WatchState& state) {
  const std::uint64_t scan = ++scans_;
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
  if (scan != scans_) return false;
  state.TargetFound = target_found;
  state.FoundTask = found;
  return true;
}

void WatchCycle::TerminateTarget(const WatchSettings& settings, const WatchState& state) {
  try {
    tasks_.TerminateApp(state.TargetTask, NO_UAE_BOX);
  } catch (const TaskError& error) {
    throw std::runtime_error("Cannot end " + settings.TargetName + ": " + error.what());
  }
  usage_.Ended(settings, state.TargetTask);
}

void WatchCycle::ShowIdle(WatchState& state) {
  state.Watching = false;
  timed_ = false;
  window_.SetStatusText("Inactive");
  window_.SetKillNowEnabled(false);
}

void WatchCycle::ShowTimed() {
  timed_ = true;
  window_.SetStatusText(counting_.Paused() ? "Paused" : "Active");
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

bool WatchCycle::OutsideHours(const WatchSettings& settings, WatchState& state) {
  if (settings.AllowedHours.empty()) {
    extra_.EndBy(settings, std::nullopt);
    return false;
  }
  std::int64_t now = hours_clock_.Now();
  AllowedHoursAt hours = AllowedHoursAtTime(now, settings.AllowedHours, zone_);
  if (state.Watching) {
    // Their end counts as the timing's end, so that the warnings count to
    // it; once it has passed, the end is due at this tick.
    auto elapsed = rest_.Used() + ElapsedWholeSeconds(state.StartSteady, counting_.Steady());
    double left = hours.allowed ? static_cast<double>(hours.until - now) : 0;
    extra_.EndBy(settings, static_cast<double>(elapsed.count()) + left);
    return false;
  }
  if (hours.allowed) {
    hours_begin_.reset();
    hours_notices_.Clear();
    return false;
  }
  hours_begin_ = hours.until;
  state.TargetTask = state.FoundTask;
  TerminateTarget(settings, state);
  if (hours_notices_.Refused(state.FoundTask.pid, clock_.Steady()))
    out_.OutsideHours(settings.TargetName, hours.until);
  return true;
}

void WatchCycle::Tick(const WatchSettings& settings, WatchState& state) {
  counting_.SetPausing(settings.PauseWhileLocked);
  FollowLock();
  if (!ScanForTarget(settings, state)) return;
  if (!state.TargetFound) {
    TargetNotFound(settings, state);
  } else if (rest_.Refuses(settings, state.FoundTask.pid)) {
    state.TargetTask = state.FoundTask;
    TerminateTarget(settings, state);
    ShowIdle(state);
  } else if (OutsideHours(settings, state)) {
    ShowIdle(state);
  } else if (!state.Watching) {
    StartWatching(settings, state);
  } else {
    TimeTarget(settings, state);
  }
}

void WatchCycle::TargetNotFound(const WatchSettings& settings, WatchState& state) {
  usage_.Stopped();
  rest_.TargetNotFound(settings);
  // A target ended at its limit keeps its warning until the report of
  // its end replaces it; one that went before its end was taken on went
  // by itself.
  if (ending_at_limit_ && !tasks_.Ending(*ending_at_limit_)) ending_at_limit_.reset();
  if (!ending_at_limit_) warnings_.WithdrawWarning();
  ShowIdle(state);
}

void WatchCycle::StartWatching(const WatchSettings& settings, WatchState& state) {
  // A program started again while the last one's end is still under way:
  // that end is reported now, so that this timing's warnings follow the
  // report rather than being replaced by it when the end is over.
  if (ending_at_limit_) ReportEnd();
  state.TargetTask = state.FoundTask;
  state.StartSeconds = SecondsOfDay(clock_.LocalTime());
  state.StartSteady = rest_.TimingStarted(settings);
  state.Watching = true;
  ShowTimed();
  window_.SetKillNowEnabled(true);
  sighted_ = counting_.Steady();
  usage_.Running(settings);
  counted_ = rest_.Used() + ElapsedWholeSeconds(state.StartSteady, sighted_);
  (void)OutsideHours(settings, state);
  TimingStarted(settings, counted_);
}

void WatchCycle::TimeTarget(const WatchSettings& settings, WatchState& state) {
  state.TargetTask = state.FoundTask;
  rest_.TargetSeenAgain(settings);
  usage_.Running(settings);
  if (std::optional<std::chrono::nanoseconds> start = rest_.DayBegan(settings)) {
    // The new day's allowance: a timing of its own, from now.
    warnings_.WithdrawWarning();
    state.StartSteady = sighted_ = *start;
    counted_ = std::chrono::seconds(0);
    (void)OutsideHours(settings, state);
    TimingStarted(settings, counted_);
    return;
  }
  (void)OutsideHours(settings, state);
  auto elapsed = rest_.Used() + ElapsedWholeSeconds(state.StartSteady, counting_.Steady());
  // A limit that falls within a lock waits for the user's return; the end
  // of the allowed hours, on the clock, does not.
  if ((!counting_.Paused() || extra_.EndsByTheClock(settings)) &&
      static_cast<double>(elapsed.count()) >= extra_.LimitSeconds(settings)) {
    TerminateAtLimit(settings, state);
  } else {
    warnings_.StillRunning(settings, elapsed);
  }
}

void WatchCycle::TerminateAtLimit(const WatchSettings& settings, WatchState& state) {
  // The allowed hours' end came first: the time counts, and no rest starts.
  bool by_hours = extra_.EndsByTheClock(settings);
  extra_.Close();
  // The first end at the limit that is still under way is the one
  // reported; a second match ended meanwhile waits its turn. Set first:
  // the services may tell of the end from within the call.
  std::optional<HTASK> before = ending_at_limit_;
  bool reported = !ending_at_limit_ || !tasks_.Ending(*ending_at_limit_);
  std::optional<std::int64_t> hours_before = ending_hours_begin_;
  if (reported) {
    ending_at_limit_ = state.TargetTask;
    ending_settings_ = settings;
    ending_hours_begin_.reset();
    if (by_hours)
      ending_hours_begin_ =
          AllowedHoursAtTime(hours_clock_.Now(), settings.AllowedHours, zone_).until;
  }
  try {
    TerminateTarget(settings, state);
  } catch (...) {
    ending_at_limit_ = before;
    ending_hours_begin_ = hours_before;
    throw;
  }
  if (by_hours) {
    rest_.KilledNow(settings);
    // The report of this end tells when the hours begin again.
    hours_notices_.Told(state.TargetTask.pid, clock_.Steady());
    ShowIdle(state);
  } else if (rest_.EndedAtLimit(settings, state.TargetTask.pid)) {
    ShowIdle(state);
  }
}

void WatchCycle::KillNow(const WatchSettings& settings, WatchState& state) {
  if (!ScanForTarget(settings, state) || !state.TargetFound) return;
  state.TargetTask = state.FoundTask;
  TerminateTarget(settings, state);
  rest_.KilledNow(settings);
  warnings_.WithdrawWarning();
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
  return {
      extra_.LimitSeconds(settings), sighted_,          counted_, rest_.RestEnds(), hours_begin_,
      settings.DayStart.has_value(), counting_.Paused()};
}
