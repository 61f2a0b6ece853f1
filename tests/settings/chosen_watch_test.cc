/*
 * Follows a watch from the command line into the chooser's text fields and back.
 * FieldsFromCommandLine lays the given options over the last choice, while KeptParameters sets
 * aside the options that have no field. CommandLineOf then puts those kept options in front of the
 * fields, written in one normal form. The fields remain plain text until that last step, so that
 * is where a bad number or time raises ConvertError.
 */
#include "settings/chosen_watch.h"

#include <gtest/gtest.h>

#include "settings/command_line.h"
#include "settings/str_to_int.h"

namespace {

using Params = std::vector<std::string>;

// Only the start of a parameter counts: "/choose" asks for the chooser, but "/f:/c" does not,
// since its "/c" is part of a value. A lone "/" is too short to match.
TEST(WantsChooser, TheFirstTwoCharactersWithCaseRespected) {
  const struct {
    Params params;
    bool wanted;
  } cases[] = {
      {{"/c"}, true},
      {{"/f:x", "/choose"}, true},
      {{"/c:anything"}, true},
      {{"/C"}, false},
      {{"c"}, false},
      {{"/f:/c"}, false},
      {{}, false},
      {{"/"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.params));
    EXPECT_EQ(WantsChooser(c.params), c.wanted);
  }
}

TEST(LastValueOf, TheLastOneWinsAndTheThirdCharacterIsNeverLookedAt) {
  // The value begins at the fourth character, whatever the third is, so "/tx$1E" gives "$1E".
  // "/T:9" comes later but is another option and does not override it. "/i" is present without a
  // value and gives an empty string, which must stay distinct from the nullopt of the absent "/d".
  Params params{"/t:5", "/f=game", "/tx$1E", "/T:9", "/i"};
  EXPECT_EQ(LastValueOf(params, "/t"), "$1E");
  EXPECT_EQ(LastValueOf(params, "/f"), "game");
  EXPECT_EQ(LastValueOf(params, "/i"), "");
  EXPECT_EQ(LastValueOf(params, "/d"), std::nullopt);
}

TEST(FieldsFromCommandLine, TheCommandLineBeforeTheLastChoice) {
  // The initializers run in the order target, limit, poll interval, rest, day start, allowed
  // hours, pause. What is left out keeps its default, here "0" for the rest.
  ChooserFields last{"game", "30", "5"};
  EXPECT_EQ(FieldsFromCommandLine({}, last), last);
  // Nothing is converted at this point: "ten" passes into the field as typed.
  EXPECT_EQ(FieldsFromCommandLine(Params{"/c", "/t:ten"}, last),
            (ChooserFields{"game", "ten", "5"}));
  // An option given with an empty value still replaces the last choice, so the closing "/f:"
  // clears both "calc" and "game".
  EXPECT_EQ(FieldsFromCommandLine(Params{"/f:calc", "/i:$F", "/f:"}, last),
            (ChooserFields{"", "30", "$F"}));
  EXPECT_EQ(FieldsFromCommandLine({}, {}), (ChooserFields{"", "15", "15", "0"}));
  EXPECT_EQ(FieldsFromCommandLine(Params{"/r:120", "/R:9", "/r:$3C"}, last),
            (ChooserFields{"game", "30", "5", "$3C"}));
  // A bare "/n" is filled in with the default start of day, 03:00, while the hours keep the form
  // they were typed in.
  EXPECT_EQ(FieldsFromCommandLine(Params{"/n", "/a:8:00-9:00"}, last),
            (ChooserFields{"game", "30", "5", "0", "03:00", "8:00-9:00"}));
  EXPECT_EQ(FieldsFromCommandLine(Params{"/n:4:15"}, {"g", "1", "1", "0", "05:00", "x"}),
            (ChooserFields{"g", "1", "1", "0", "4:15", "x"}));
  EXPECT_EQ(FieldsFromCommandLine(Params{"/pause", "/P"}, last),
            (ChooserFields{"game", "30", "5", "0", "", "", true}));
  EXPECT_EQ(FieldsFromCommandLine(Params{"/P"}, {"game", "30", "5", "0", "", "", true}),
            (ChooserFields{"game", "30", "5", "0", "", "", true}))
      << "the last choice stands where the line gives no /p";
}

TEST(KeptParameters, OptionsOtherThanTheFieldsAndTheChooser) {
  // Options that have a field are dropped, as they would otherwise appear twice once CommandLineOf
  // adds the fields. "word" goes too, being no option. "/P" stays because case matters and it is
  // not the pause switch.
  EXPECT_EQ(KeptParameters(Params{"/c", "/d", "/f:x", "/t:1", "/i:2", "/r:3", "/e:5", "word", "/n",
                                  "/a:1:00-2:00", "/debug", "/z:9", "/p", "/P"}),
            (Params{"/d", "/e:5", "/debug", "/z:9", "/P"}));
}

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(CommandLineOf, NumbersInDecimalAfterTheKeptOptions) {
  // Numbers are read and written out again in decimal: "$1E" becomes 30 and "+007" becomes 7. A
  // rest of zero, an empty day start, empty hours and an unset pause add no parameter. Without a
  // target the result is wholly empty, and even the kept "/d" is gone.
  const struct {
    ChooserFields fields;
    Params command_line;
  } cases[] = {
      {{"game", "15", "15"}, {"/d", "/f:game", "/t:15", "/i:15"}},
      {{"game", "$1E", "+007"}, {"/d", "/f:game", "/t:30", "/i:7"}},
      {{"game", "-3", "$FFFF"}, {"/d", "/f:game", "/t:-3", "/i:65535"}},
      {{"a%b\\\"", "0", "0"}, {"/d", "/f:a%b\\\"", "/t:0", "/i:0"}},
      {{std::string(300, 'n'), "1", "1"}, {"/d", "/f:" + std::string(255, 'n'), "/t:1", "/i:1"}},
      // Cut at 255 bytes: 127 two-byte characters and half of one more.
      {{Repeat("\xc3\xa9", 130), "1", "1"},
       {"/d", "/f:" + Repeat("\xc3\xa9", 127), "/t:1", "/i:1"}},
      {{"game", "60", "15", "120"}, {"/d", "/f:game", "/t:60", "/i:15", "/r:120"}},
      {{"game", "60", "15", "$78"}, {"/d", "/f:game", "/t:60", "/i:15", "/r:120"}},
      {{"game", "60", "15", "+000"}, {"/d", "/f:game", "/t:60", "/i:15"}},
      {{"game", "1", "1", "32767"}, {"/d", "/f:game", "/t:1", "/i:1", "/r:32767"}},
      {{"game", "1", "1", "0", "3:00", ""}, {"/d", "/f:game", "/t:1", "/i:1", "/n:03:00"}},
      {{"game", "1", "1", "5", "", "8:00-9:30,22:00-2:00"},
       {"/d", "/f:game", "/t:1", "/i:1", "/r:5", "/a:08:00-09:30,22:00-02:00"}},
      {{"game", "60", "15", "0", "", "", true}, {"/d", "/f:game", "/t:60", "/i:15", "/p"}},
      {{"game", "1", "1", "5", "3:00", "8:00-9:30", true},
       {"/d", "/f:game", "/t:1", "/i:1", "/r:5", "/n:03:00", "/a:08:00-09:30", "/p"}},
      {{"", "1", "1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields.target + " " + c.fields.limit + " " + c.fields.poll + " " +
                 c.fields.rest);
    EXPECT_EQ(CommandLineOf(c.fields, Params{"/d"}), c.command_line);
  }
}

TEST(CommandLineOf, RefusesWhatTheCommandLineRefusesInItsWords) {
  // A space is refused before the value is read, since splitting the line again would cut the
  // parameter in two. An empty number is an error, although an empty day start or empty hours
  // merely mean that the option is absent. In "9-10" the first end is checked first, so the
  // message names "9".
  const struct {
    ChooserFields fields;
    std::string error;
  } cases[] = {
      {{"game", "ten", "15"}, "'ten' is not a valid integer value"},
      {{"game", "", "15"}, "'' is not a valid integer value"},
      // The limit is read before the interval, as on the command line.
      {{"game", "x", "y"}, "'x' is not a valid integer value"},
      {{"game", "40000", "15"}, "'40000' is not a valid time limit (-32768 to 32767 minutes)"},
      {{"game", "1", "-1"}, "'-1' is not a valid poll interval (0 to 65535 seconds)"},
      {{"my game", "1", "1"}, "'my game' cannot hold spaces"},
      {{"game", " 5", "1"}, "' 5' cannot hold spaces"},
      {{"game", "1", "1", "-1"}, "'-1' is not a valid rest (0 to 32767 minutes)"},
      {{"game", "1", "1", "32768"}, "'32768' is not a valid rest (0 to 32767 minutes)"},
      {{"game", "1", "1", "two"}, "'two' is not a valid integer value"},
      {{"game", "1", "1", ""}, "'' is not a valid integer value"},
      {{"game", "1", "1", "1 "}, "'1 ' cannot hold spaces"},
      {{"game", "1", "1", "0", "24:00"}, "'24:00' is not a valid time of day (HH:MM)"},
      {{"game", "1", "1", "0", "", "9-10"}, "'9' is not a valid time of day (HH:MM)"},
      {{"game", "1", "1", "0", "", "9:00 - 10:00"}, "'9:00 - 10:00' cannot hold spaces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    try {
      (void)CommandLineOf(c.fields, {});
      ADD_FAILURE() << "no error";
    } catch (const ConvertError& error) {
      EXPECT_EQ(error.what(), c.error);
    }
  }
}

}  // namespace
