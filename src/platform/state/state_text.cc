/*
 * Turns moments into text and back, and splits text into lines, refusing malformed input as a
 * whole. Both numbers of a moment go through ParseSeconds(), which holds the rules on sign and
 * range.
 */
#include "platform/state/state_text.h"

#include <charconv>

namespace {

bool IsBootId(std::string_view text) {
  return !text.empty() && text.size() <= 64 &&
         text.find_first_not_of("0123456789abcdef-") == std::string_view::npos;
}

}  // namespace

std::string FormatMoment(const std::optional<Moment>& moment) {
  if (!moment) return "-";
  return std::to_string(moment->wall) + " " + std::to_string(moment->boot) + " " +
         (moment->boot_id.empty() ? "-" : moment->boot_id);
}

bool ParseMoment(std::string_view text, std::optional<Moment>& moment) {
  // Cleared first, so `moment` is empty after a failure as well as after "-".
  moment.reset();
  if (text == "-") return true;
  // With no space, `first` is npos and the whole text is the wall time: "100" gives boot 0 and no
  // id.
  std::size_t first = text.find(' ');
  auto wall = ParseSeconds(text.substr(0, first));
  if (!wall) return false;
  Moment read{*wall, 0, {}};
  if (first != std::string_view::npos) {
    std::string_view rest = text.substr(first + 1);
    std::size_t second = rest.find(' ');
    // Two fields, as in "100 50", are refused.
    if (second == std::string_view::npos) return false;
    auto boot = ParseSeconds(rest.substr(0, second));
    std::string_view id = rest.substr(second + 1);
    if (!boot || (id != "-" && !IsBootId(id))) return false;
    read.boot = *boot;
    if (id != "-") read.boot_id = std::string(id);
  }
  moment = std::move(read);
  return true;
}

std::optional<std::int64_t> ParseSeconds(std::string_view text) {
  std::int64_t value = 0;
  // from_chars() would read "-0" as 0, so signs are refused beforehand.
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Checking `end` refuses trailing characters, as in "12x".
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 0 || value > kLatestKeptSeconds) return std::nullopt;
  return value;
}

// The views point into `text`, which must outlive them. "a\n\n" gives "a" and an empty line; empty
// text gives an empty list, not a failure.
std::optional<std::vector<std::string_view>> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}
