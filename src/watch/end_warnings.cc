/*
 * Turns the time counted at each tick into warnings and one end report per timing. TimingStarted()
 * and StillRunning() both go through WarnIfDue(), which measures the time left and flags what it
 * says. Those flags hold until a new timing, added time or an unlock clears them.
 */
#include "watch/end_warnings.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::chrono::seconds kFirstWarning = std::chrono::minutes(5);
constexpr std::chrono::seconds kLastWarning = std::chrono::minutes(1);

}  // namespace

std::chrono::seconds TimeUntilEnd(double limit_seconds, std::uint16_t poll_seconds,
                                  std::chrono::seconds elapsed) {
  // Rounds up to whole polls: a limit of 600 with polls of 60 and 290 elapsed gives 6 polls, so
  // 360 seconds.
  double polls = std::ceil((limit_seconds - static_cast<double>(elapsed.count())) / poll_seconds);
  return std::chrono::seconds(static_cast<std::int64_t>(std::max(polls, 1.0)) * poll_seconds);
}

void EndWarnings::TimingStarted(const WatchSettings& settings, std::chrono::seconds elapsed) {
  // paused_ is kept, so a timing that starts during a pause stays silent.
  first_given_ = last_given_ = end_reported_ = false;
  WarnIfDue(settings, elapsed);
}

void EndWarnings::StillRunning(const WatchSettings& settings, std::chrono::seconds elapsed) {
  WarnIfDue(settings, elapsed);
}

void EndWarnings::WarnIfDue(const WatchSettings& settings, std::chrono::seconds elapsed) {
  if (settings.PollSeconds == 0 || last_given_ || paused_) return;
  std::chrono::seconds left =
      TimeUntilEnd(extra_.LimitSeconds(settings), settings.PollSeconds, elapsed);
  // The time left is never below one poll, so with polls of 120 seconds a fixed threshold of 60
  // would never be met.
  bool last = left <= std::max(kLastWarning, std::chrono::seconds(settings.PollSeconds));
  if (!last && (first_given_ || left > kFirstWarning)) return;
  (last ? last_given_ : first_given_) = true;
  warning_shown_ = true;
  out_.Warn(settings.TargetName, left, extra_.LimitMinutes(settings), last, extra_.Offer());
}

void EndWarnings::EndedAtLimit(const WatchSettings& settings) {
  if (end_reported_) return;
  // Shared with EndedOutsideHours(): whichever end is reported first silences the other.
  end_reported_ = true;
  warning_shown_ = false;
  out_.Ended(settings.TargetName, extra_.LimitMinutes(settings));
}

void EndWarnings::EndedOutsideHours(const WatchSettings& settings, std::int64_t begins) {
  if (end_reported_) return;
  end_reported_ = true;
  warning_shown_ = false;
  out_.OutsideHours(settings.TargetName, begins);
}

void EndWarnings::Asking(const WatchSettings& settings, std::chrono::seconds wait) {
  warning_shown_ = false;  // replaced
  out_.Asking(settings.TargetName, wait);
}

void EndWarnings::Extended() {
  first_given_ = last_given_ = false;
  WithdrawWarning();
}

void EndWarnings::Paused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (!paused) Extended();
}

void EndWarnings::WithdrawWarning() {
  if (!warning_shown_) return;
  warning_shown_ = false;
  out_.Withdraw();
}
