#include "watch/target_status.h"

#include <algorithm>

#include "watch/end_warnings.h"

TargetStatus CurrentTargetStatus(const WatchSettings& settings, const WatchState& state,
                                 const WatchTiming& timing, std::chrono::nanoseconds now,
                                 std::int64_t wall_now) {
  if (!state.Watching) {
    // A rest whose end has come is over, though no tick has said so yet.
    if (timing.rest_ends && wall_now < *timing.rest_ends)
      return {TargetStatus::Kind::Resting, std::chrono::seconds(*timing.rest_ends - wall_now),
              *timing.rest_ends, timing.today};
    if (timing.hours_begin && wall_now < *timing.hours_begin)
      return {TargetStatus::Kind::OutsideHours,
              std::chrono::seconds(*timing.hours_begin - wall_now), *timing.hours_begin};
    return {};
  }
  // With no poll interval the start-up look is the only one: nothing ends.
  if (settings.PollSeconds == 0) return {};
  // The end is a whole number of polls after the first sighting, however
  // long the ticks between take; seen from that sighting it is fixed, and
  // extra time moves it as it moves the warnings.
  std::chrono::nanoseconds end =
      TimeUntilEnd(timing.limit_seconds, settings.PollSeconds, timing.counted);
  std::chrono::nanoseconds left =
      std::max(end - (now - timing.sighted), std::chrono::nanoseconds(0));
  return {TargetStatus::Kind::TimeLeft, left, 0, timing.today, timing.paused};
}

long long MinutesShown(std::chrono::nanoseconds left) {
  using std::chrono::seconds;
  long long whole = std::chrono::ceil<seconds>(left - std::chrono::milliseconds(500)).count();
  if (whole < 60) return 0;
  return (whole + 59) / 60;
}

std::chrono::nanoseconds UntilShownMinutesChange(const TargetStatus& status) {
  if (status.kind == TargetStatus::Kind::Resting || status.kind == TargetStatus::Kind::OutsideHours)
    return status.left;
  // The last minute shows as such until the tick that ends it.
  // A paused timing's minutes change only when it runs again.
  if (status.kind != TargetStatus::Kind::TimeLeft || status.paused) return {};
  long long minutes = MinutesShown(status.left);
  if (minutes == 0) return {};
  // The lower number shows from the moment that rounds to its last second:
  // 2 from 2:00.5 left, 1 from 1:00.5, "less than a minute" from 0:59.5.
  using namespace std::chrono_literals;
  std::chrono::nanoseconds lower_from =
      minutes == 1 ? std::chrono::nanoseconds(59500ms)
                   : std::chrono::minutes(minutes - 1) + std::chrono::nanoseconds(500ms);
  return status.left - lower_from;
}

std::string MinutesLeftText(std::chrono::nanoseconds left) {
  long long minutes = MinutesShown(left);
  if (minutes == 0) return "less than a minute left";
  return std::to_string(minutes) + (minutes == 1 ? " minute left" : " minutes left");
}

std::string TimedStatusText(const TargetStatus& status) {
  std::string text = MinutesLeftText(status.left) + (status.today ? " today" : "");
  if (status.paused) text += ", " + std::string(kPausedText);
  return text;
}

std::string TargetStatusText(std::string_view target, const TargetStatus& status,
                             std::string_view rest_ends) {
  std::string text = std::string(target) + ": ";
  if (status.kind == TargetStatus::Kind::Resting)
    return text + (status.today ? "can be started again at " : "resting until ") +
           std::string(rest_ends);
  if (status.kind == TargetStatus::Kind::OutsideHours)
    return text + "can be started at " + std::string(rest_ends);
  if (status.kind != TargetStatus::Kind::TimeLeft) return text + "not running";
  return text + TimedStatusText(status);
}
