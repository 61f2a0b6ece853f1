/*
 * Reads times of day and lists of hour ranges from text, and writes them back in the same form.
 * Times are held as minutes since midnight, and each failed check throws a ConvertError quoting
 * the text at fault.
 */
#include "settings/hours.h"

#include <cstdio>

#include "settings/str_to_int.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

MinuteOfDay ReadTimeOfDay(std::string_view text) {
  auto fail = [&]() -> MinuteOfDay {
    throw ConvertError("'" + std::string(text) + "' is not a valid time of day (HH:MM)");
  };
  std::size_t colon = text.find(':');
  // A missing colon gives npos and fails here too. With the length check below, just "H:MM" and
  // "HH:MM" get through.
  if (colon != 1 && colon != 2) return fail();
  if (text.size() != colon + 3) return fail();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != colon && !IsDigit(text[i])) return fail();
  }
  int hour = text[0] - '0';
  if (colon == 2) hour = hour * 10 + (text[1] - '0');
  int minute = (text[colon + 1] - '0') * 10 + (text[colon + 2] - '0');
  if (hour > 23 || minute > 59) return fail();
  // "8:05" gives 8 * 60 + 5 = 485.
  return hour * 60 + minute;
}

std::vector<HourRange> ReadHourRanges(std::string_view text) {
  std::vector<HourRange> ranges;
  while (true) {
    std::size_t comma = text.find(',');
    std::string_view piece = text.substr(0, comma);
    std::size_t dash = piece.find('-');
    auto bad_range = [&] {
      return ConvertError("'" + std::string(piece) +
                          "' is not a valid range of hours (HH:MM-HH:MM)");
    };
    // An empty piece has no dash, so an empty text and a trailing comma both end here.
    if (dash == std::string_view::npos) throw bad_range();
    HourRange range{ReadTimeOfDay(piece.substr(0, dash)), ReadTimeOfDay(piece.substr(dash + 1))};
    // Equal ends could mean no time or the whole day, so they are refused.
    if (range.start == range.end) throw bad_range();
    ranges.push_back(range);
    if (comma == std::string_view::npos) return ranges;
    text.remove_prefix(comma + 1);
  }
}

std::string TimeOfDayText(MinuteOfDay minute) {
  char text[8];
  // 485 gives "08:05"; the hour wraps at 24, so 1440 would give "00:00".
  std::snprintf(text, sizeof text, "%02d:%02d", minute / 60 % 24, minute % 60);
  return text;
}

// An empty list gives an empty text, which ReadHourRanges refuses, so callers leave the option
// out.
std::string HourRangesText(const std::vector<HourRange>& ranges) {
  std::string text;
  for (const HourRange& range : ranges) {
    if (!text.empty()) text += ',';
    text += TimeOfDayText(range.start) + "-" + TimeOfDayText(range.end);
  }
  return text;
}
