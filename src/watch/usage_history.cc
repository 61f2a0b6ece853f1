/*
 * Turns usage lines (day, text, seconds, ends) into tab-separated text and back, and merges new
 * usage into lines already held. FormatHistory and ParseHistory share one layout: a header row,
 * then a row per line, each closed by a newline. Parsing is all or nothing, as one bad row rejects
 * the whole text and puts the reason in `why`. AddUsage works on the parsed lines alone, and no
 * state is kept between calls.
 */
#include "watch/usage_history.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <tuple>

#include "watch/clock.h"

namespace {

using std::chrono::days;
using std::chrono::local_days;

std::optional<std::int64_t> Count(std::string_view text) {
  std::int64_t value = 0;
  // from_chars would read "-5" into a signed value, so signs are refused first. The digits must
  // then fill the field: "12x" fails below.
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // A count beyond any real one (more than a century of seconds) is damage.
  if (value > kLatestKeptSeconds) return std::nullopt;
  return value;
}

std::optional<local_days> Date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // Stopping short of the part's end is a failure, so "2x" is no month.
  auto part = [&](std::size_t at, std::size_t length) -> std::optional<int> {
    int value = 0;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
    if (error != std::errc() || end != text.data() + at + length) return std::nullopt;
    return value;
  };
  auto year = part(0, 4), month = part(5, 2), day = part(8, 2);
  if (!year || !month || !day) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(*year),
                                   std::chrono::month(static_cast<unsigned>(*month)),
                                   std::chrono::day(static_cast<unsigned>(*day))};
  // Without this, 2023-02-30 would convert to a day in March.
  if (!date.ok()) return std::nullopt;
  return local_days(date);
}

// Gives at least one part, and keeps empty ones: "a,,b" by ',' is "a", "", "b". The parts are
// views into `text` and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = text.find(by);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::string EscapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash is escaped too, so that a backslash followed by "n" in the text does not come
    // back as a newline.
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::optional<std::string> UnescapeField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    // Steps on to the escaped character; a lone backslash at the end has none.
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::string DateText(local_days day) {
  std::chrono::year_month_day date(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::string FormatHistory(const std::vector<UsageLine>& lines) {
  std::string out(kHistoryHeader);
  out += '\n';
  for (const UsageLine& line : lines) {
    out += DateText(line.day) + '\t' + EscapeField(line.text) + '\t' +
           std::to_string(line.seconds) + '\t' + std::to_string(line.ends) + '\n';
  }
  return out;
}

std::optional<std::vector<UsageLine>> ParseHistory(std::string_view text, std::string& why) {
  // A missing last newline betrays a cut: "120" cut to "12" would otherwise pass as a count.
  if (text.empty() || text.back() != '\n') {
    why = text.empty() ? "it is empty" : "it is cut short";
    return std::nullopt;
  }
  // Left in place, it would make Split add an empty last row, which would count as damaged.
  text.remove_suffix(1);
  std::vector<std::string_view> rows = Split(text, '\n');
  if (rows.front() != kHistoryHeader) {
    why = "it has no header line \"date, text, seconds, ends\"";
    return std::nullopt;
  }
  std::vector<UsageLine> lines;
  std::map<std::tuple<local_days, std::string>, bool> seen;
  for (std::size_t row = 1; row < rows.size(); ++row) {
    std::vector<std::string_view> fields = Split(rows[row], '\t');
    std::optional<local_days> day;
    std::optional<std::string> name;
    std::optional<std::int64_t> seconds, ends;
    if (fields.size() == 4) {
      day = Date(fields[0]);
      name = UnescapeField(fields[1]);
      seconds = Count(fields[2]);
      ends = Count(fields[3]);
    }
    // The emplace comes last, once day and name are known to be there, and fails when an earlier
    // row had the same pair.
    if (!day || !name || !seconds || !ends || !seen.emplace(std::tuple(*day, *name), true).second) {
      why = "line " + std::to_string(row + 1) + " is damaged";
      return std::nullopt;
    }
    lines.push_back({*day, std::move(*name), *seconds, *ends});
  }
  return lines;
}

std::vector<UsageLine> AddUsage(std::vector<UsageLine> lines, const std::vector<UsageLine>& added,
                                local_days today) {
  for (const UsageLine& add : added) {
    // Lines pushed by this loop are searched as well, so repeats within `added` are summed too.
    auto same = std::find_if(lines.begin(), lines.end(), [&](const UsageLine& line) {
      return line.day == add.day && line.text == add.text;
    });
    if (same == lines.end()) {
      lines.push_back(add);
    } else {
      // The cap is the largest count that Count() accepts, so a capped sum can still be read back.
      same->seconds = std::min(same->seconds + add.seconds, kLatestKeptSeconds);
      same->ends = std::min(same->ends + add.ends, kLatestKeptSeconds);
    }
  }
  // A line exactly kHistoryDays old stays and one a day older goes, even if just added.
  std::erase_if(lines,
                [&](const UsageLine& line) { return line.day < today - days(kHistoryDays); });
  std::sort(lines.begin(), lines.end(), [](const UsageLine& a, const UsageLine& b) {
    return std::tie(a.day, a.text) < std::tie(b.day, b.text);
  });
  return lines;
}
