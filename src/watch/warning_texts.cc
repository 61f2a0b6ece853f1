/*
 * Builds the sentences shown to the user from the values passed in, keeping no state. Count() and
 * ItsLimit() share the wording for singular, plural and no limit, while WarningSummary() also fits
 * its result to a length.
 */
#include "watch/warning_texts.h"

#include "watch/target_status.h"

namespace {

// The unit is passed in the singular and must take a plain "s"; 0 reads as plural.
std::string Count(long long n, std::string_view unit) {
  return std::to_string(n) + " " + std::string(unit) + (n == 1 ? "" : "s");
}

// "its 15 minutes are" / "its 1 minute is"; a limit of none is no time at all.
std::string ItsLimit(std::int16_t limit_minutes) {
  if (limit_minutes <= 0) return "time is";
  return Count(limit_minutes, "minute") + (limit_minutes == 1 ? " is" : " are");
}

}  // namespace

std::string WarningSummary(std::string_view target, std::chrono::seconds left) {
  std::string rest = ": " + MinutesLeftText(left);
  if (target.size() + rest.size() <= kSummaryRoom) return std::string(target) + rest;
  // With ": 3 minutes left", 16 bytes, a target of up to 24 bytes stays whole. A longer one keeps
  // at most 40 - 16 - 3 = 21 bytes, the ellipsis taking 3 in UTF-8. The subtraction is unsigned,
  // so the ending must not exceed 37 bytes.
  constexpr std::string_view kEllipsis = "\u2026";
  // Counted in bytes, which are never fewer than characters; a cut never
  // falls inside a character of UTF-8.
  std::size_t keep = kSummaryRoom - rest.size() - kEllipsis.size();
  while (keep > 0 && (static_cast<unsigned char>(target[keep]) & 0xC0) == 0x80) --keep;
  return std::string(target.substr(0, keep)) + std::string(kEllipsis) + rest;
}

// A limit of 0 gives "Its time is nearly up."
std::string WarningBody(std::int16_t limit_minutes) {
  return "Its " + ItsLimit(limit_minutes) + " nearly up. Save your work now.";
}

std::string MoreTimeText(std::int16_t minutes) {
  return std::to_string(minutes) + " more minute" + (minutes == 1 ? "" : "s");
}

// Count() is used directly here, so a limit of 0 reads "0 minutes".
std::string WatchingSummary(std::string_view target, std::int16_t limit_minutes) {
  return "Watching " + std::string(target) + ": " + Count(limit_minutes, "minute");
}

std::string EndedSummary(std::string_view target, std::int16_t limit_minutes) {
  return std::string(target) + " was closed: its " + ItsLimit(limit_minutes) + " up";
}

// The wait stays in seconds however long it is: 90 reads "90 seconds".
std::string AskingSummary(std::string_view target, std::chrono::seconds wait) {
  return std::string(target) + " is asking something before it closes: answer within " +
         Count(wait.count(), "second");
}

std::string RestingSummary(std::string_view target, std::string_view time) {
  return std::string(target) + " can be started again at " + std::string(time);
}

std::string OutsideHoursSummary(std::string_view target, std::string_view time) {
  return std::string(target) + " can be started at " + std::string(time);
}
