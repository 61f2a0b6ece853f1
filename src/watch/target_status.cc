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
  return {TargetStatus::Kind::TimeLeft, left, 0, timing.today};
}

long long WholeMinutesLeft(std::chrono::nanoseconds left) {
  return std::chrono::floor<std::chrono::minutes>(left).count();
}

std::chrono::nanoseconds UntilShownMinutesChange(const TargetStatus& status) {
  if (status.kind == TargetStatus::Kind::Resting || status.kind == TargetStatus::Kind::OutsideHours)
    return status.left;
  // The last minute shows as such until the tick that ends it.
  if (status.kind != TargetStatus::Kind::TimeLeft || WholeMinutesLeft(status.left) == 0) return {};
  std::chrono::nanoseconds into_minute =
      status.left - std::chrono::floor<std::chrono::minutes>(status.left);
  // 2:00 left shows 2, and the moment after it 1.
  return into_minute + std::chrono::nanoseconds(1);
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
  long long minutes = WholeMinutesLeft(status.left);
  std::string today = status.today ? " today" : "";
  if (minutes == 0) return text + "less than a minute left" + today;
  return text + std::to_string(minutes) + (minutes == 1 ? " minute left" : " minutes left") + today;
}
