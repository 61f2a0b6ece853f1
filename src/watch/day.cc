#include "watch/day.h"

#include <algorithm>

namespace {

using std::chrono::days;
using std::chrono::local_days;
using std::chrono::local_seconds;
using std::chrono::minutes;

struct Span {
  local_seconds start;
  local_seconds end;
};

}  // namespace

std::int64_t DayClock::Now(std::optional<Moment>* kept) {
  Moment now = MomentNow(clock_);
  if (kept != nullptr && *kept && SameBoot(**kept, now)) anchor_ = **kept;
  // An unknown boot still has one boot-time clock for the whole run.
  if (!anchor_ || anchor_->boot_id != now.boot_id) anchor_ = now;
  if (kept != nullptr && !now.boot_id.empty() && (!*kept || !SameBoot(**kept, now)))
    *kept = anchor_;
  return anchor_->wall + (now.boot - anchor_->boot);
}

local_days DayOf(std::int64_t wall, MinuteOfDay start, TimeZone& zone) {
  return std::chrono::floor<days>(zone.LocalAt(wall) - minutes(start));
}

std::int64_t NextDayBegins(local_days day, MinuteOfDay start, TimeZone& zone) {
  return zone.WallAt(day + days(1) + minutes(start));
}

AllowedHoursAt AllowedHoursAtTime(std::int64_t wall, const std::vector<HourRange>& ranges,
                                  TimeZone& zone) {
  local_seconds now = zone.LocalAt(wall);
  local_days today = std::chrono::floor<days>(now);
  // Yesterday's ranges may run into today across midnight, and today's
  // and tomorrow's may meet to make one span that ends later.
  std::vector<Span> spans;
  for (int offset = -1; offset <= 2; ++offset) {
    for (const HourRange& range : ranges) {
      local_seconds start = today + days(offset) + minutes(range.start);
      local_seconds end = today + days(offset) + minutes(range.end);
      if (range.end <= range.start) end += days(1);
      spans.push_back({start, end});
    }
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> joined;
  for (const Span& span : spans) {
    if (!joined.empty() && span.start <= joined.back().end)
      joined.back().end = std::max(joined.back().end, span.end);
    else
      joined.push_back(span);
  }
  for (const Span& span : joined) {
    if (now < span.start) return {false, std::max(wall, zone.WallAt(span.start))};
    if (now < span.end) return {true, std::max(wall, zone.WallAt(span.end))};
  }
  // Every range recurs daily, so one of tomorrow's always lies ahead.
  return {false, wall};
}
