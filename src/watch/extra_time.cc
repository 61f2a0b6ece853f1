/*
 * Keeps the allowance as two counters, moving minutes from left_ to added_ at each Take(), and
 * derives the limit from added_ and the end by the clock.
 */
#include "watch/extra_time.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::int32_t kMinutesPerRequest = 5;

}  // namespace

void ExtraTime::Renew(const WatchSettings& settings) {
  left_ = std::max<std::int32_t>(settings.ExtraMinutes, 0);
  added_ = 0;
  closed_ = false;
}

std::int16_t ExtraTime::Offer() const {
  // Time added past an end by the clock would never be had.
  if (closed_ || capped_) return 0;
  // An allowance of 12 is handed out as 5, 5 and 2, then 0.
  return static_cast<std::int16_t>(std::min(left_, kMinutesPerRequest));
}

void ExtraTime::EndBy(const WatchSettings& settings, std::optional<double> seconds) {
  end_by_ = seconds;
  capped_ = false;
  // Offer() has no settings to compare with, so the answer is stored here; Renew() and Take()
  // leave it as it was until the next EndBy().
  capped_ = EndsByTheClock(settings);
}

bool ExtraTime::EndsByTheClock(const WatchSettings& settings) const {
  return end_by_ && *end_by_ <= settings.LimitSeconds + added_ * 60.0;
}

bool ExtraTime::Take() {
  std::int16_t minutes = Offer();
  if (minutes == 0) return false;
  left_ -= minutes;
  added_ += minutes;
  return true;
}

double ExtraTime::LimitSeconds(const WatchSettings& settings) const {
  double limit = settings.LimitSeconds + added_ * 60.0;
  return end_by_ ? std::min(limit, *end_by_) : limit;
}

std::int16_t ExtraTime::LimitMinutes(const WatchSettings& settings) const {
  // Clamped before narrowing, so 32767 with 5 added stays 32767 instead of wrapping negative.
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(
      settings.LimitMinutes + added_, std::numeric_limits<std::int16_t>::min(),
      std::numeric_limits<std::int16_t>::max()));
}
