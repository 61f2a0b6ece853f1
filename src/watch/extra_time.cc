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
  return closed_ ? 0 : static_cast<std::int16_t>(std::min(left_, kMinutesPerRequest));
}

bool ExtraTime::Take() {
  std::int16_t minutes = Offer();
  if (minutes == 0) return false;
  left_ -= minutes;
  added_ += minutes;
  return true;
}

double ExtraTime::LimitSeconds(const WatchSettings& settings) const {
  return settings.LimitSeconds + added_ * 60.0;
}

std::int16_t ExtraTime::LimitMinutes(const WatchSettings& settings) const {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(
      settings.LimitMinutes + added_, std::numeric_limits<std::int16_t>::min(),
      std::numeric_limits<std::int16_t>::max()));
}
