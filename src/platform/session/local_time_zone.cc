#include "platform/session/local_time_zone.h"

#include <time.h>

#include <stdexcept>
#include <string>

std::chrono::local_seconds LocalTimeZone::LocalAt(std::int64_t wall) {
  using namespace std::chrono;
  // localtime_r() need not look at the zone again by itself.
  tzset();
  time_t time = static_cast<time_t>(wall);
  tm local{};
  if (localtime_r(&time, &local) == nullptr)
    throw std::runtime_error("Cannot read the local time at " + std::to_string(wall));
  local_days date{year(local.tm_year + 1900) / (local.tm_mon + 1) / local.tm_mday};
  return date + hours(local.tm_hour) + minutes(local.tm_min) + seconds(local.tm_sec);
}

std::int64_t LocalTimeZone::WallAt(std::chrono::local_seconds local) {
  using namespace std::chrono;
  tzset();
  local_days date = floor<days>(local);
  year_month_day ymd(date);
  seconds of_day = local - date;
  tm fields{};
  fields.tm_year = static_cast<int>(ymd.year()) - 1900;
  fields.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  fields.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  fields.tm_hour = static_cast<int>(of_day.count() / 3600);
  fields.tm_min = static_cast<int>(of_day.count() / 60 % 60);
  fields.tm_sec = static_cast<int>(of_day.count() % 60);
  // Not known: mktime() finds whether daylight saving applies there.
  fields.tm_isdst = -1;
  // mktime() fills in the day of the week only when it succeeds; its -1 is
  // also a second before 1970.
  fields.tm_wday = -1;
  time_t wall = mktime(&fields);
  if (fields.tm_wday == -1)
    throw std::runtime_error("Cannot find the time " + std::to_string(of_day.count()) +
                             " s into local day " +
                             std::to_string(date.time_since_epoch().count()));
  return static_cast<std::int64_t>(wall);
}
