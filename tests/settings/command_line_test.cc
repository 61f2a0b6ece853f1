/*
 * Exercises the way from argv to watch settings. SplitParameters cuts the arguments into words,
 * InitWatchSettings puts settings and state back to their defaults, and ParseCommandLine reads the
 * words from left to right into the settings, reporting to the window as it goes. It returns true
 * when there is a target to watch, returns false after showing the usage box, and throws
 * ConvertError at a bad value while keeping what it had already read. The tables share one
 * fixture, so their loops reset the settings before each parse. Help and the usage view are
 * decided from the words alone, apart from the parser.
 */
#include "settings/command_line.h"

#include <gtest/gtest.h>

#include "fakes/recording_window.h"
#include "settings/str_to_int.h"
#include "watch/watch_state.h"

namespace {

constexpr const char* kUsage = "Usage: tarvok /f:appname [/t:minutes] [/i:seconds]";

TEST(SplitParameters, SplitsOnControlCharactersAndSpaceAndDropsEmptyPieces) {
  // The program path is skipped, and the empty and "\x1f" arguments leave nothing behind. Quoting
  // by the shell does not protect a space: "/f:my app" becomes two words. The accented letter
  // guards against comparing signed characters, where its bytes would be negative and count as
  // separators.
  const char* argv[] = {"/path/to/tarvok", "/f:my app", "",
                        "\t/t:5\x01/i:2 ", "\x1f",      "caf\xc3\xa9"};
  EXPECT_EQ(SplitParameters(6, argv),
            (std::vector<std::string>{"/f:my", "app", "/t:5", "/i:2", "caf\xc3\xa9"}));
  EXPECT_TRUE(SplitParameters(1, argv).empty());
}

TEST(InitWatchSettings, SetsTheDefaultsAndClearsTheFlags) {
  // Starts from values that differ from the defaults, so a field that the reset missed would show.
  WatchSettings settings{"x", 3, 4, 180};
  WatchState state;
  state.TargetFound = state.Watching = true;
  InitWatchSettings(settings, state);
  EXPECT_EQ(settings.TargetName, "");
  EXPECT_EQ(settings.LimitMinutes, 15);
  EXPECT_EQ(settings.PollSeconds, 15);
  EXPECT_EQ(settings.LimitSeconds, 900);
  EXPECT_FALSE(state.TargetFound);
  EXPECT_FALSE(state.Watching);
}

// One parse and its visible results. The limit is held in minutes and in seconds because the two
// can disagree: "/t:5" without a target sets 5 minutes but leaves the seconds at 900.
struct ParseCase {
  std::vector<std::string> params;
  bool runs;  // false: the usage box was shown
  std::string target;
  int limit_minutes;
  int poll_seconds;
  double limit_seconds;
  std::vector<std::string> shown;  // target names, in the order shown
  int debug_shown;
};

class ParseCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { InitWatchSettings(settings, state); }

  WatchSettings settings;
  WatchState state;
  RecordingWindow window;
};

TEST_F(ParseCommandLineTest, ReadsOptionsAsTheProgramDocumentsThem) {
  const std::string long_name(300, 'n');
  // The third character is skipped, so "/f:", "/f=" and "/fx" name the same target. Repeated
  // options overwrite: "/f:a" then "/f:" ends without a target and brings the usage box, though
  // both names were shown on the way. "/debug" counts as "/d" by its first two characters, which
  // makes three debug calls in that row. At the limits, 32767 minutes give 1966020 seconds and
  // -32768 give -1966080.
  const ParseCase cases[] = {
      {{}, false, "", 15, 15, 900, {}, 0},
      {{"/f:notepad"}, true, "notepad", 15, 15, 900, {"notepad"}, 0},
      {{"/f=notepad"}, true, "notepad", 15, 15, 900, {"notepad"}, 0},
      {{"/fxnotepad"}, true, "notepad", 15, 15, 900, {"notepad"}, 0},
      {{"/t:5", "/i:2"}, false, "", 5, 2, 900, {}, 0},
      {{"/f:"}, false, "", 15, 15, 900, {""}, 0},
      {{"/f"}, false, "", 15, 15, 900, {""}, 0},
      {{"/f:a", "/f:b"}, true, "b", 15, 15, 900, {"a", "b"}, 0},
      {{"/f:a", "/f:"}, false, "", 15, 15, 900, {"a", ""}, 0},
      {{"/T:5", "/F:x"}, false, "", 15, 15, 900, {}, 0},
      {{"/f:x", "/D"}, true, "x", 15, 15, 900, {"x"}, 0},
      {{"/f:x", "/t:$1E"}, true, "x", 30, 15, 1800, {"x"}, 0},
      {{"/f:x", "/t:-3"}, true, "x", -3, 15, -180, {"x"}, 0},
      {{"/f:calc", "/t:600"}, true, "calc", 600, 15, 36000, {"calc"}, 0},
      {{"/f:x", "/t:32767", "/i:65535"}, true, "x", 32767, 65535, 1966020, {"x"}, 0},
      {{"/f:x", "/t:-32768", "/i:0"}, true, "x", -32768, 0, -1966080, {"x"}, 0},
      {{"/f:x", "/t:1", "/t:2"}, true, "x", 2, 15, 120, {"x"}, 0},
      {{"/d", "/f:x", "/debug", "/d"}, true, "x", 15, 15, 900, {"x"}, 3},
      {{"/d"}, false, "", 15, 15, 900, {}, 1},
      {{"f:x", "-f:y", "/", "/x:1", "x/f:z"}, false, "", 15, 15, 900, {}, 0},
      {{"/f:" + long_name},
       true,
       long_name.substr(0, 255),
       15,
       15,
       900,
       {long_name.substr(0, 255)},
       0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.params));
    InitWatchSettings(settings, state);
    // The recorder collects its calls, so a fresh one keeps the previous row's names and boxes out
    // of this one.
    window = RecordingWindow();

    EXPECT_EQ(ParseCommandLine(c.params, settings, window), c.runs);
    EXPECT_EQ(settings.TargetName, c.target);
    EXPECT_EQ(settings.LimitMinutes, c.limit_minutes);
    EXPECT_EQ(settings.PollSeconds, c.poll_seconds);
    EXPECT_EQ(settings.LimitSeconds, c.limit_seconds);
    EXPECT_EQ(window.target_names, c.shown);
    EXPECT_EQ(window.debug_shown, c.debug_shown);
    // A line that runs must show no box at all, and one that does not must show the usage text
    // exactly once.
    EXPECT_EQ(window.messages,
              c.runs ? std::vector<std::string>{} : std::vector<std::string>{kUsage});
  }
}

// What a parse that throws leaves behind. There is no column for the seconds, as they stay at
// their default in each row.
struct ErrorCase {
  std::vector<std::string> params;
  std::string message;
  std::string target;  // as the parameters before the bad one left it
  int limit_minutes;
  int poll_seconds;
  int debug_shown;
};

TEST_F(ParseCommandLineTest, StopsAtTheFirstBadNumberAndKeepsWhatCameBefore) {
  // In the third row "/d", "/f:x" and "/i:5" have taken effect when "1x" throws, so the target is
  // still "x" and the debug call happened once. "$FFFF" is read as 65535, not wrapped to -1, and
  // so exceeds the limit. Eight F digits do give -1, which is below the poll range. The message
  // quotes the value with its leading spaces.
  const ErrorCase cases[] = {
      {{"/t:"}, "'' is not a valid integer value", "", 15, 15, 0},
      {{"/f:x", "/t:ten"}, "'ten' is not a valid integer value", "x", 15, 15, 0},
      {{"/d", "/f:x", "/i:5", "/t:1x", "/f:y", "/d"},
       "'1x' is not a valid integer value",
       "x",
       15,
       5,
       1},
      {{"/f:x", "/t:32768"},
       "'32768' is not a valid time limit (-32768 to 32767 minutes)",
       "x",
       15,
       15,
       0},
      {{"/f:x", "/t:-32769"},
       "'-32769' is not a valid time limit (-32768 to 32767 minutes)",
       "x",
       15,
       15,
       0},
      {{"/f:x", "/t:$FFFF"},
       "'$FFFF' is not a valid time limit (-32768 to 32767 minutes)",
       "x",
       15,
       15,
       0},
      {{"/f:x", "/i:65536"},
       "'65536' is not a valid poll interval (0 to 65535 seconds)",
       "x",
       15,
       15,
       0},
      {{"/f:x", "/i:-1"}, "'-1' is not a valid poll interval (0 to 65535 seconds)", "x", 15, 15, 0},
      {{"/f:x", "/i:  $FFFFFFFF"},
       "'  $FFFFFFFF' is not a valid poll interval (0 to 65535 seconds)",
       "x",
       15,
       15,
       0},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.params));
    InitWatchSettings(settings, state);
    window = RecordingWindow();
    try {
      (void)ParseCommandLine(c.params, settings, window);
      // Does not leave the test, so the state checks below still run for this row.
      ADD_FAILURE() << "no error";
    } catch (const ConvertError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(settings.TargetName, c.target);
    EXPECT_EQ(settings.LimitMinutes, c.limit_minutes);
    EXPECT_EQ(settings.PollSeconds, c.poll_seconds);
    EXPECT_EQ(settings.LimitSeconds, 900) << "the limit in seconds keeps its default";
    EXPECT_EQ(window.debug_shown, c.debug_shown);
    EXPECT_TRUE(window.messages.empty()) << "no usage box after a bad number";
  }
}

TEST_F(ParseCommandLineTest, ReadsTheRestAsTheOtherNumbersAreRead) {
  struct Case {
    std::vector<std::string> params;
    int rest_minutes;
    std::string error;  // empty: none
  };
  // "$7FFF" is 32767, the largest rest allowed. In the last row the 5 has been stored when the
  // empty value throws, so it remains. "/R:5" is ignored and leaves the default.
  const Case cases[] = {
      {{"/f:x"}, 0, ""},
      {{"/f:x", "/r:120"}, 120, ""},
      {{"/f:x", "/r=$7FFF"}, 32767, ""},
      {{"/f:x", "/r:1", "/r:0"}, 0, ""},
      {{"/f:x", "/R:5"}, 0, ""},
      {{"/f:x", "/r:32768"}, 0, "'32768' is not a valid rest (0 to 32767 minutes)"},
      {{"/f:x", "/r:-1"}, 0, "'-1' is not a valid rest (0 to 32767 minutes)"},
      {{"/f:x", "/r:two", "/t:5"}, 0, "'two' is not a valid integer value"},
      {{"/f:x", "/r:5", "/r:"}, 5, "'' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.params));
    InitWatchSettings(settings, state);
    // Sets a stray rest between two resets, so the rows that expect 0 also prove that the reset
    // clears this field.
    settings.RestMinutes = 9;
    InitWatchSettings(settings, state);
    try {
      EXPECT_TRUE(ParseCommandLine(c.params, settings, window));
      // Reached when nothing was thrown, so a row that expects an error fails here instead of
      // passing unnoticed.
      EXPECT_EQ(c.error, "");
    } catch (const ConvertError& e) {
      EXPECT_EQ(e.what(), c.error);
      EXPECT_EQ(settings.LimitMinutes, 15) << "parameters after the bad one are not read";
    }
    EXPECT_EQ(settings.RestMinutes, c.rest_minutes);
  }
}

}  // namespace

TEST_F(ParseCommandLineTest, ReadsTheExtraTimeByTheSameRulesAsTheOtherNumbers) {
  struct Case {
    std::vector<std::string> params;
    int extra_minutes;
    std::string error;  // empty when the line is good
  };
  // The blank and the sign in "/e: +007" are allowed by the number conversion, though
  // SplitParameters would have cut the word at that blank. "/extra" is taken as "/e" followed by a
  // skipped "x", which leaves "tra" as the number. A refused "-1" leaves the earlier 5 in place.
  const Case cases[] = {
      {{"/f:x"}, 0, ""},
      {{"/f:x", "/e:15"}, 15, ""},
      {{"/f:x", "/e=$F"}, 15, ""},
      {{"/f:x", "/e: +007"}, 7, ""},
      {{"/f:x", "/e:0"}, 0, ""},
      {{"/f:x", "/e:32767"}, 32767, ""},
      {{"/f:x", "/e:5", "/e:2"}, 2, ""},
      {{"/f:x", "/E:5", "e:5"}, 0, ""},
      {{"/f:x", "/e:"}, 0, "'' is not a valid integer value"},
      {{"/f:x", "/extra"}, 0, "'tra' is not a valid integer value"},
      {{"/f:x", "/e:5", "/e:-1"}, 5, "'-1' is not a valid extra time (0 to 32767 minutes)"},
      {{"/f:x", "/e:32768"}, 0, "'32768' is not a valid extra time (0 to 32767 minutes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.params));
    InitWatchSettings(settings, state);
    settings.ExtraMinutes = 9;
    InitWatchSettings(settings, state);
    EXPECT_EQ(settings.ExtraMinutes, 0) << "no extra time by default";
    window = RecordingWindow();
    std::string error;
    try {
      EXPECT_TRUE(ParseCommandLine(c.params, settings, window));
    } catch (const ConvertError& e) {
      error = e.what();
    }
    // The string stays empty unless the parse threw, so this one comparison covers both the good
    // and the bad rows.
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(settings.ExtraMinutes, c.extra_minutes);
    EXPECT_EQ(settings.LimitMinutes, 15) << "the extra time is not part of the limit";
    EXPECT_EQ(settings.LimitSeconds, 900);
  }
}

TEST_F(ParseCommandLineTest, ReadsTheDaysStartAndTheAllowedHoursAsTimesOfDay) {
  struct Case {
    std::vector<std::string> params;
    std::optional<MinuteOfDay> day_start;
    std::vector<HourRange> hours;
    std::string error;  // empty when the line is good
  };
  // Times are minutes since midnight: 04:30 is 4 * 60 + 30 = 270. "/n" without a time means 180,
  // the default 03:00, whereas leaving the option out gives nullopt. Unlike the numbers, a time
  // takes no sign or blank and needs two digits for its minutes. A range may run past midnight, as
  // {1320, 120} does, but its ends must differ. A second "/a" replaces the first list. With three
  // times the split is at the first hyphen, so "09:00-10:00" is refused as a time.
  const Case cases[] = {
      {{"/f:x"}, std::nullopt, {}, ""},
      {{"/f:x", "/n"}, 180, {}, ""},
      {{"/f:x", "/n:"}, 180, {}, ""},
      {{"/f:x", "/n:04:30"}, 270, {}, ""},
      {{"/f:x", "/n=0:00"}, 0, {}, ""},
      {{"/f:x", "/n:23:59", "/n:7:05"}, 425, {}, ""},
      {{"/f:x", "/N:04:00", "/A:08:00-09:00"}, std::nullopt, {}, ""},
      {{"/f:x", "/a:08:00-12:00"}, std::nullopt, {{480, 720}}, ""},
      {{"/f:x", "/a:22:00-02:00,8:00-9:30"}, std::nullopt, {{1320, 120}, {480, 570}}, ""},
      {{"/f:x", "/a:08:00-09:00", "/a:10:00-11:00"}, std::nullopt, {{600, 660}}, ""},
      {{"/f:x", "/n:25:00"}, std::nullopt, {}, "'25:00' is not a valid time of day (HH:MM)"},
      {{"/f:x", "/n:12:60"}, std::nullopt, {}, "'12:60' is not a valid time of day (HH:MM)"},
      {{"/f:x", "/n:12"}, std::nullopt, {}, "'12' is not a valid time of day (HH:MM)"},
      {{"/f:x", "/n:1:5"}, std::nullopt, {}, "'1:5' is not a valid time of day (HH:MM)"},
      {{"/f:x", "/n:123:00"}, std::nullopt, {}, "'123:00' is not a valid time of day (HH:MM)"},
      {{"/f:x", "/n: 3:00"}, std::nullopt, {}, "' 3:00' is not a valid time of day (HH:MM)"},
      {{"/f:x", "/n:+3:00"}, std::nullopt, {}, "'+3:00' is not a valid time of day (HH:MM)"},
      {{"/f:x", "/n:03:00x"}, std::nullopt, {}, "'03:00x' is not a valid time of day (HH:MM)"},
      {{"/f:x", "/n:05:00", "/night"}, 300, {}, "'ght' is not a valid time of day (HH:MM)"},
      {{"/f:x", "/a:08:00-25:00"}, std::nullopt, {}, "'25:00' is not a valid time of day (HH:MM)"},
      {{"/f:x", "/a:"}, std::nullopt, {}, "'' is not a valid range of hours (HH:MM-HH:MM)"},
      {{"/f:x", "/a:08:00"},
       std::nullopt,
       {},
       "'08:00' is not a valid range of hours (HH:MM-HH:MM)"},
      {{"/f:x", "/a:08:00-09:00,"},
       std::nullopt,
       {},
       "'' is not a valid range of hours (HH:MM-HH:MM)"},
      {{"/f:x", "/a:09:00-9:00"},
       std::nullopt,
       {},
       "'09:00-9:00' is not a valid range of hours (HH:MM-HH:MM)"},
      {{"/f:x", "/a:08:00-09:00-10:00"},
       std::nullopt,
       {},
       "'09:00-10:00' is not a valid time of day (HH:MM)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.params));
    InitWatchSettings(settings, state);
    window = RecordingWindow();
    std::string error;
    try {
      EXPECT_TRUE(ParseCommandLine(c.params, settings, window));
    } catch (const ConvertError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(settings.DayStart, c.day_start);
    EXPECT_EQ(settings.AllowedHours, c.hours);
    EXPECT_EQ(settings.LimitMinutes, 15);
  }
  // Sets both fields by hand, since the last rows of the table leave them empty and could not show
  // that the reset clears them.
  settings.DayStart = 5;
  settings.AllowedHours = {{1, 2}};
  InitWatchSettings(settings, state);
  EXPECT_EQ(settings.DayStart, std::nullopt);
  EXPECT_TRUE(settings.AllowedHours.empty());
}

TEST(HourRangesText, IsReadBackAsItWasWritten) {
  // Covers the first and last minute of the day, a range over midnight, and minutes that need a
  // leading zero: 485 is 8 * 60 + 5, written 08:05.
  const std::vector<HourRange> ranges = {{0, 1439}, {1320, 120}, {485, 490}};
  EXPECT_EQ(HourRangesText(ranges), "00:00-23:59,22:00-02:00,08:05-08:10");
  // The written text must be readable again, because the same form is what "/a" takes as its
  // value.
  EXPECT_EQ(ReadHourRanges(HourRangesText(ranges)), ranges);
  EXPECT_EQ(TimeOfDayText(kDefaultDayStart), "03:00");
}

TEST(WantsHelp, OnlyTheWholeWordsAsk) {
  struct Case {
    std::vector<std::string> params;
    bool help;
  };
  // The word may stand anywhere in the line, and the bad number in "/t:ten" does not get in the
  // way, since nothing is converted here. A longer word, a capital or the same text inside a value
  // does not count.
  const Case cases[] = {
      {{"--help"}, true},     {{"-h"}, true},     {{"/f:x", "-h", "/t:ten"}, true},
      {{"/?"}, false},        {{"-help"}, false}, {{"--help=all"}, false},
      {{"/f:--help"}, false}, {{"-H"}, false},    {{}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WantsHelp(c.params), c.help) << ::testing::PrintToString(c.params);
  // One line an option, each a line of its own on an 80-column terminal.
  std::string_view help = HelpText();
  // Stops the test on an empty text, because back() below needs at least one character.
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.back(), '\n');
  std::size_t start = 0;
  // Relies on the text ending in a newline: find then succeeds for the last line as well, and
  // start lands on help.size(), which ends the loop. Lengths are counted in bytes.
  while (start < help.size()) {
    std::size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

TEST_F(ParseCommandLineTest, PauseIsASwitchByTheFirstTwoCharacters) {
  // Being present is enough: the value is not looked at, so "/p:0" still switches the pause on.
  // The order relative to "/f" makes no difference.
  const struct {
    std::vector<std::string> params;
    bool pause;
  } cases[] = {
      {{"/f:x"}, false},          {{"/f:x", "/p"}, true},   {{"/p", "/f:x"}, true},
      {{"/f:x", "/pause"}, true}, {{"/f:x", "/p:0"}, true}, {{"/f:x", "/P"}, false},
      {{"/f:x", "p"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.params));
    // Starts from true, so the rows that expect false fail if the reset leaves the flag alone.
    settings.PauseWhileLocked = true;
    InitWatchSettings(settings, state);
    EXPECT_TRUE(ParseCommandLine(c.params, settings, window));
    EXPECT_EQ(settings.PauseWhileLocked, c.pause);
  }
}

TEST_F(ParseCommandLineTest, TheUsageRecordIsOnUnlessTheLastUsageOptionSaysOff) {
  struct UsageCase {
    std::vector<std::string> params;
    bool keep;
    bool view;
  };
  // Only the exact value "off" turns the record off; "OFF" and "no" leave it on. An empty value,
  // from "/u" or "/u:", asks for the view instead. The last option decides both: "/u:off" followed
  // by "/u" keeps the record and opens the view.
  const UsageCase cases[] = {
      {{"/f:x"}, true, false},
      {{"/f:x", "/u:off"}, false, false},
      {{"/f:x", "/u=off"}, false, false},
      {{"/f:x", "/u:OFF"}, true, false},
      {{"/f:x", "/u:no"}, true, false},
      {{"/f:x", "/U:off"}, true, false},
      {{"/f:x", "/u:off", "/u"}, true, true},
      {{"/u"}, true, true},
      {{"/u", "/f:x"}, true, true},
      {{"/u:"}, true, true},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.params));
    InitWatchSettings(settings, state);
    (void)ParseCommandLine(c.params, settings, window);
    EXPECT_EQ(settings.KeepUsage, c.keep);
    // Computed from the words and not from the parse result, so "/u" asks for the view even on a
    // line without a target, where the parser shows its usage box.
    EXPECT_EQ(WantsUsageView(c.params), c.view);
  }
}
