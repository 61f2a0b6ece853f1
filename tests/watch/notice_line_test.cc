/*
 * Checks the one-line notice made from the facts about the watch, including which fact wins when
 * several hold.
 */
#include "watch/notice_line.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::seconds;

TEST(NoticeLineText, SaysTheFirstThatHolds) {
  // Shared by the "timed" row and the bad number row, which thus differ only in the first flag and
  // show that it outranks the time left. 170 seconds, 2 minutes 50, are told as 3 minutes.
  const TargetStatus timed{TargetStatus::Kind::TimeLeft, seconds(170)};
  // The notice gives the clock time from the facts, not these 600 seconds.
  const TargetStatus resting{TargetStatus::Kind::Resting, seconds(600), 0};
  struct Case {
    const char* what;
    NoticeFacts facts;
    const char* text;
  };
  const Case cases[] = {
      {"nothing timed", {}, "Ends a program once its time is up"},
      {"timed", {false, timed, {}}, "3 minutes left"},
      {"the last minute",
       {false, {TargetStatus::Kind::TimeLeft, seconds(59)}, {}},
       "less than a minute left"},
      {"resting", {false, resting, "14:30"}, "can be started again at 14:30"},
      {"the day's allowance",
       {false, {TargetStatus::Kind::TimeLeft, seconds(720), 0, true}, {}},
       "12 minutes left today"},
      {"outside the allowed hours",
       {false, {TargetStatus::Kind::OutsideHours, seconds(600), 0}, "08:00"},
       "can be started at 08:00"},
      {"a bad number, whatever else holds",
       {true, timed, {}},
       "Not watching: the command line has a bad number"},
  };
  for (const Case& c : cases) EXPECT_EQ(NoticeLineText(c.facts), c.text) << c.what;
}

}  // namespace
