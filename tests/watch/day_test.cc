/*
 * Checks how wall-clock seconds map to local days and allowed hours. DayOf names the day a moment
 * belongs to, NextDayBegins gives the moment the following day starts, and AllowedHoursAtTime
 * tells whether a moment is allowed and until when. Moments are written in UTC, but day starts and
 * ranges are minutes after local midnight. InTimeZone sets the zone that LocalTimeZone goes by.
 */
#include "watch/day.h"

#include <gtest/gtest.h>

#include "fakes/in_time_zone.h"
#include "platform/session/local_time_zone.h"

namespace {

using namespace std::chrono;

// Seconds since 1970 of a moment given in UTC.
std::int64_t Utc(year_month_day date, seconds of_day = {}) {
  return (sys_days(date) + of_day).time_since_epoch().count();
}

local_days Day(year_month_day date) { return local_days(date); }

TEST(DayOf, BeginsAtTheDaysStartByTheLocalClockThroughDaylightSavingsChanges) {
  InTimeZone berlin("Europe/Berlin");
  LocalTimeZone zone;
  struct Case {
    const char* what;
    std::int64_t wall;
    MinuteOfDay start;
    year_month_day day;
  };
  // A start of 180 is 03:00. On March 28, 01:59 UTC is 02:59 in Berlin, so the day is still the
  // 27th. In October 00:30 and 01:30 UTC both read 02:30, and both stay with the 24th.
  const Case cases[] = {
      {"winter noon", Utc(2026y / 3 / 28, 11h), 180, 2026y / 3 / 28},
      {"winter 02:59", Utc(2026y / 3 / 28, 1h + 59min), 180, 2026y / 3 / 27},
      {"03:00 CET", Utc(2026y / 3 / 28, 2h), 180, 2026y / 3 / 28},
      {"the last second before the clocks go forward", Utc(2026y / 3 / 29, 59min + 59s), 180,
       2026y / 3 / 28},
      {"03:00 CEST, straight after 02:00 CET", Utc(2026y / 3 / 29, 1h), 180, 2026y / 3 / 29},
      {"midnight start, summer", Utc(2026y / 3 / 29, 22h), 0, 2026y / 3 / 30},
      {"02:30 CEST in October", Utc(2026y / 10 / 25, 30min), 180, 2026y / 10 / 24},
      {"02:30 CET, the hour again", Utc(2026y / 10 / 25, 1h + 30min), 180, 2026y / 10 / 24},
      {"03:00 CET", Utc(2026y / 10 / 25, 2h), 180, 2026y / 10 / 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DayOf(c.wall, c.start, zone), Day(c.day));
  }
  // The day the clocks go forward is 23 hours long, the one they go back 25.
  EXPECT_EQ(NextDayBegins(Day(2026y / 3 / 28), 180, zone), Utc(2026y / 3 / 29, 1h));
  // 03:00 is 02:00 UTC on March 28 but 01:00 UTC on March 29.
  EXPECT_EQ(
      NextDayBegins(Day(2026y / 3 / 28), 180, zone) - NextDayBegins(Day(2026y / 3 / 27), 180, zone),
      23 * 3600);
  EXPECT_EQ(NextDayBegins(Day(2026y / 10 / 24), 180, zone) -
                NextDayBegins(Day(2026y / 10 / 23), 180, zone),
            25 * 3600);
  // A start the clock skips falls after the gap.
  std::int64_t skipped = NextDayBegins(Day(2026y / 3 / 28), 150, zone);
  // 150 is 02:30, which does not exist that night. The bounds accept anything from 03:00 to 03:30
  // CEST, so the exact choice within the gap's far side is left open.
  EXPECT_GE(skipped, Utc(2026y / 3 / 29, 1h));
  EXPECT_LE(skipped, Utc(2026y / 3 / 29, 1h + 30min));
}

TEST(DayOf, FollowsAChangeOfTimeZoneAtOnce) {
  InTimeZone berlin("Europe/Berlin");
  LocalTimeZone zone;
  const std::int64_t wall = Utc(2026y / 12 / 24, 3h);  // 04:00 in Berlin
  EXPECT_EQ(DayOf(wall, 180, zone), Day(2026y / 12 / 24));
  InTimeZone::Set("America/New_York");  // 22:00 the evening before
  // The same zone object must give the new answer, so it cannot hold on to the zone it first saw.
  EXPECT_EQ(DayOf(wall, 180, zone), Day(2026y / 12 / 23));
  EXPECT_EQ(zone.WallAt(zone.LocalAt(wall)), wall);
}

TEST(AllowedHoursAtTime, IsInsideARangeUntilItsEndAndOutsideUntilTheNextStart) {
  InTimeZone berlin("Europe/Berlin");
  LocalTimeZone zone;
  // 08:00-12:00 and 22:00-02:00 in Berlin, in winter (UTC+1).
  const std::vector<HourRange> two = {{480, 720}, {1320, 120}};
  // 10:00-12:00 and 12:00-13:00 meet, and make one span.
  const std::vector<HourRange> meeting = {{720, 780}, {600, 720}};
  struct Case {
    const char* what;
    const std::vector<HourRange>& ranges;
    std::int64_t wall;
    bool allowed;
    std::int64_t until;
  };
  const year_month_day d = 2026y / 12 / 24;
  const year_month_day next = 2026y / 12 / 25;
  // An end is already outside: 11:00 UTC is 12:00 in Berlin, where the first range stops. For the
  // ranges that meet, given out of order, 11:00 in Berlin is allowed until 13:00, not 12:00. After
  // the day's last range, `until` is the next day's first start.
  const Case cases[] = {
      {"before the first", two, Utc(d, 6h), false, Utc(d, 7h)},
      {"at the first's start", two, Utc(d, 7h), true, Utc(d, 11h)},
      {"in the first", two, Utc(d, 10h), true, Utc(d, 11h)},
      {"at the first's end", two, Utc(d, 11h), false, Utc(d, 21h)},
      {"in the one across midnight, before it", two, Utc(d, 22h), true, Utc(next, 1h)},
      {"in the one across midnight, after it", two, Utc(next, 0h), true, Utc(next, 1h)},
      {"after the one across midnight", two, Utc(next, 1h), false, Utc(next, 7h)},
      {"in two that meet", meeting, Utc(d, 10h), true, Utc(d, 12h)},
      {"after two that meet", meeting, Utc(d, 12h), false, Utc(next, 9h)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AllowedHoursAt at = AllowedHoursAtTime(c.wall, c.ranges, zone);
    EXPECT_EQ(at.allowed, c.allowed);
    EXPECT_EQ(at.until, c.until);
  }
  // The night the clocks go back, 22:00-02:00 lasts an hour longer.
  AllowedHoursAt october = AllowedHoursAtTime(Utc(2026y / 10 / 24, 21h), two, zone);
  EXPECT_TRUE(october.allowed);
  // 02:00 comes twice that night, at 00:00 and 01:00 UTC, and the range lasts until the second.
  EXPECT_EQ(october.until, Utc(2026y / 10 / 25, 1h));
}

}  // namespace
