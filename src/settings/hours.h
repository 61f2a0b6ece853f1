#pragma once

#include <string>
#include <string_view>
#include <vector>

/// A time of day in whole minutes since midnight, 0 to 1439.
using MinuteOfDay = int;

/// A span of allowed hours, from `start` up to but not including `end`. A
/// span whose end is not after its start crosses midnight: 22:00-02:00 runs
/// from 22:00 to 02:00 the next morning.
struct HourRange {
  MinuteOfDay start = 0;
  MinuteOfDay end = 0;
  friend bool operator==(const HourRange&, const HourRange&) = default;
};

/// The day's start when /n gives no time of day.
inline constexpr MinuteOfDay kDefaultDayStart = 3 * 60;

/// Reads "HH:MM" or "H:MM", hours 0 to 23 and minutes 00 to 59. Throws
/// ConvertError "'<text>' is not a valid time of day (HH:MM)" otherwise.
[[nodiscard]] MinuteOfDay ReadTimeOfDay(std::string_view text);

/// Reads ranges "HH:MM-HH:MM" joined by ",". A time of day that cannot be
/// read throws ReadTimeOfDay()'s error; a piece that is no range, or one
/// that ends where it starts, throws ConvertError
/// "'<piece>' is not a valid range of hours (HH:MM-HH:MM)".
[[nodiscard]] std::vector<HourRange> ReadHourRanges(std::string_view text);

/// "08:05": the form ReadTimeOfDay() reads back.
[[nodiscard]] std::string TimeOfDayText(MinuteOfDay minute);

/// "08:00-12:00,22:00-02:00": the form ReadHourRanges() reads back.
[[nodiscard]] std::string HourRangesText(const std::vector<HourRange>& ranges);
