/*
 * Checks the history's text form and the merging of new usage into it. Formatting and parsing are
 * run as a round trip, parsing alone on damaged texts, and merging on plain lists with the current
 * day passed in, so the results do not depend on the date of the run.
 */
#include "watch/usage_history.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

constexpr local_days Day(int y, unsigned m, unsigned d) {
  return local_days(year_month_day(year(y), month(m), day(d)));
}

TEST(UsageHistory, TextsWithTabsNewlinesAndBackslashesComeBackWhole) {
  // The first text holds a real tab and, at its end, a backslash followed by the letter t: unless
  // backslashes are escaped too, the two would read back alike.
  const std::vector<UsageLine> lines = {{Day(2026, 12, 24), "a\tb\nc\\d\\t", 61, 2},
                                        {Day(2026, 12, 25), "supertux2", 0, 0}};
  std::string text = FormatHistory(lines);
  EXPECT_EQ(text,
            "date\ttext\tseconds\tends\n2026-12-24\ta\\tb\\nc\\\\d\\\\t\t61\t2\n"
            "2026-12-25\tsupertux2\t0\t0\n");
  std::string why;
  EXPECT_EQ(ParseHistory(text, why), lines);
}

TEST(UsageHistory, DamagedTextsAreRefused) {
  // The last entry repeats a day and a text, which is refused though its numbers differ.
  const char* damaged[] = {
      "",
      "date\ttext\tseconds\tends",  // cut short
      "day\ttext\tseconds\tends\n",
      "date\ttext\tseconds\tends\n2026-12-24\tpad\t5\n",
      "date\ttext\tseconds\tends\n2026-12-24\tpad\t5\t1\textra\n",
      "date\ttext\tseconds\tends\n2026-02-30\tpad\t5\t1\n",
      "date\ttext\tseconds\tends\n2026-12-24\tpad\t-5\t1\n",
      "date\ttext\tseconds\tends\n2026-12-24\tpad\t5x\t1\n",
      "date\ttext\tseconds\tends\n2026-12-24\tpad\t99999999999999\t1\n",
      "date\ttext\tseconds\tends\n2026-12-24\tp\\ad\t5\t1\n",
      "date\ttext\tseconds\tends\n2026-12-24\tpad\\\t5\t1\n",
      "date\ttext\tseconds\tends\n2026-12-24\tpad\t5\t1\n2026-12-24\tpad\t6\t0\n",
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    std::string why;
    EXPECT_FALSE(ParseHistory(text, why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(UsageHistory, AddingSumsSortsAndDropsDaysBeyondTheKeptOnes) {
  local_days today = Day(2026, 12, 24);
  // A line exactly kHistoryDays old stays, one a day older goes. For pad both numbers add up: 10 +
  // 5 and 1 + 1.
  std::vector<UsageLine> lines = {{today, "pad", 10, 1},
                                  {today - days(kHistoryDays), "pad", 7, 0},
                                  {today - days(kHistoryDays + 1), "pad", 9, 0}};
  std::vector<UsageLine> added = {{today, "pad", 5, 1}, {today, "calc", 3, 0}};
  EXPECT_EQ(AddUsage(lines, added, today),
            (std::vector<UsageLine>{{today - days(kHistoryDays), "pad", 7, 0},
                                    {today, "calc", 3, 0},
                                    {today, "pad", 15, 2}}));
}

}  // namespace
