#include "watch/warning_texts.h"

#include <vector>

namespace {

std::string Count(long long n, std::string_view unit) {
  return std::to_string(n) + " " + std::string(unit) + (n == 1 ? "" : "s");
}

// "its 15 minutes are" / "its 1 minute is"; a limit of none is no time at all.
std::string ItsLimit(std::int16_t limit_minutes) {
  if (limit_minutes <= 0) return "time is";
  return Count(limit_minutes, "minute") + (limit_minutes == 1 ? " is" : " are");
}

}  // namespace

std::string TimeLeftText(std::chrono::seconds left) {
  long long total = left.count();
  std::vector<std::string> parts;
  if (total >= 3600) parts.push_back(Count(total / 3600, "hour"));
  if (total % 3600 >= 60) parts.push_back(Count(total % 3600 / 60, "minute"));
  if (total % 60 != 0 || parts.empty()) parts.push_back(Count(total % 60, "second"));
  std::string text = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i)
    text += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}

std::string WarningSummary(std::string_view target, std::chrono::seconds left) {
  return std::string(target) + " will be closed in " + TimeLeftText(left);
}

std::string WarningBody(std::int16_t limit_minutes) {
  return "Its " + ItsLimit(limit_minutes) + " nearly up. Save your work now.";
}

std::string MoreTimeText(std::int16_t minutes) {
  return std::to_string(minutes) + " more minute" + (minutes == 1 ? "" : "s");
}

std::string EndedSummary(std::string_view target, std::int16_t limit_minutes) {
  return std::string(target) + " was closed: its " + ItsLimit(limit_minutes) + " up";
}

std::string RestingSummary(std::string_view target, std::string_view time) {
  return std::string(target) + " can be started again at " + std::string(time);
}

std::string OutsideHoursSummary(std::string_view target, std::string_view time) {
  return std::string(target) + " can be started at " + std::string(time);
}
