#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The usage history: how long each watched text's target ran on each day
// and how often Tarvok ended it. Its text is a plain table that users read
// and process: a header line, then one tab-separated line per day and text.

/// The history's header line, without its newline.
inline constexpr std::string_view kHistoryHeader = "date\ttext\tseconds\tends";

/// How many days the history keeps: a day this many days before the newest
/// is dropped at the next write.
inline constexpr int kHistoryDays = 400;

/// One day of one watched text.
struct UsageLine {
  std::chrono::local_days day{};
  std::string text;
  std::int64_t seconds = 0;  ///< whole seconds of running time that day
  std::int64_t ends = 0;     ///< ends by Tarvok that day
  bool operator==(const UsageLine&) const = default;
};

/// `text` with backslash, tab and newline written as "\\", "\t" and "\n",
/// so that it fits in one field of one line.
[[nodiscard]] std::string EscapeField(std::string_view text);
/// The text that EscapeField() wrote; nothing for a backslash followed by
/// anything else, or by nothing.
[[nodiscard]] std::optional<std::string> UnescapeField(std::string_view field);

/// The whole file's text for `lines`, in the order given.
[[nodiscard]] std::string FormatHistory(const std::vector<UsageLine>& lines);
/// The lines of a history file's text, in the file's order; nothing, with
/// `why` saying why, for a text that is not one (no header, a line with
/// other than four fields, a bad date or number, a text or day twice).
[[nodiscard]] std::optional<std::vector<UsageLine>> ParseHistory(std::string_view text,
                                                                 std::string& why);

/// `lines` with `added` counted in: the seconds and ends of a day and text
/// already there summed, new ones added; then sorted by day and text, and
/// the days more than kHistoryDays before `today` dropped.
[[nodiscard]] std::vector<UsageLine> AddUsage(std::vector<UsageLine> lines,
                                              const std::vector<UsageLine>& added,
                                              std::chrono::local_days today);

/// "YYYY-MM-DD".
[[nodiscard]] std::string DateText(std::chrono::local_days day);
