/*
 * Checks the extra minutes a user may ask for, first as plain arithmetic on ExtraTime and then
 * through a whole WatchCycle. The fixture's Run parses a command line, then steps a manual clock
 * second by second, doing the steps due and ticking the cycle whenever a poll falls due. Requests,
 * kill-now and what the warnings fake recorded go into one log, and a case passes only if that log
 * matches to the second. Settings, fakes and log are shared by the cases of one test, so each case
 * has to start by resetting them.
 */
#include "watch/extra_time.h"

#include <gtest/gtest.h>

#include <optional>

#include "fakes/counting_rest_store.h"
#include "fakes/fake_task_services.h"
#include "fakes/manual_clock.h"
#include "fakes/recording_warnings.h"
#include "fakes/recording_window.h"
#include "fakes/test_watch_settings.h"
#include "watch/warning_texts.h"
#include "watch/watch_cycle.h"

namespace {

using std::chrono::seconds;
using Log = std::vector<std::string>;

TEST(ExtraTime, GivesFiveMinutesAtATimeUpToTheAllowanceAndRenewsIt) {
  WatchSettings settings;
  WatchState state;
  InitWatchSettings(settings, state);
  // 12 is no multiple of 5, so the last piece has to be cut short: 5 + 5 + 2.
  settings.ExtraMinutes = 12;
  ExtraTime extra;
  EXPECT_EQ(extra.Offer(), 0) << "nothing before a limit has started";
  extra.Renew(settings);
  std::vector<int> offers;
  // Offer is read twice in each turn and must give the same answer, so reading it spends nothing;
  // only Take brings the loop to its end.
  while (extra.Offer() != 0) {
    offers.push_back(extra.Offer());
    EXPECT_TRUE(extra.Take());
  }
  EXPECT_EQ(offers, (std::vector<int>{5, 5, 2}));
  EXPECT_FALSE(extra.Take());
  // The 900 is the 15 minute limit set by InitWatchSettings. With all 12 minutes taken that makes
  // 1620 seconds, or 27 minutes.
  EXPECT_EQ(extra.LimitSeconds(settings), 900 + 12 * 60);
  EXPECT_EQ(extra.LimitMinutes(settings), 27);

  // Renewing drops the 12 minutes taken as well as restoring the allowance, so the limit is back
  // at 900 seconds.
  extra.Renew(settings);
  EXPECT_EQ(extra.LimitSeconds(settings), 900);
  EXPECT_EQ(extra.Offer(), 5);
  // After Close nothing is on offer although the allowance is untouched, and a refused Take must
  // leave the limit as it was.
  extra.Close();
  EXPECT_EQ(extra.Offer(), 0);
  EXPECT_FALSE(extra.Take());
  EXPECT_EQ(extra.LimitSeconds(settings), 900);

  // The minutes the user is told stay within what a limit can hold; the
  // limit itself does not.
  SetLimitMinutes(settings, 32767);
  // 32767 is the most a 16-bit signed count holds. After one Take the minutes told stay there,
  // while the seconds go on to 32772 * 60, so the target still gets its 5 minutes.
  extra.Renew(settings);
  EXPECT_TRUE(extra.Take());
  EXPECT_EQ(extra.LimitMinutes(settings), 32767);
  EXPECT_EQ(extra.LimitSeconds(settings), (32767 + 5) * 60.0);
}

TEST(MoreTimeText, CountsTheMinutes) {
  EXPECT_EQ(MoreTimeText(5), "5 more minutes");
  EXPECT_EQ(MoreTimeText(3), "3 more minutes");
  // One minute is a real offer, not just a grammar check: an allowance of 6 is given as 5 and then
  // 1.
  EXPECT_EQ(MoreTimeText(1), "1 more minute");
}

// kRestart: the program ends and starts again, the target running on.
enum class Do { kAsk, kStop, kStart, kKillNow, kRestart };

struct Step {
  int at;  // seconds since the first tick; before the tick due then
  Do what;
};

struct Case {
  const char* command_line;  // after "/f:pad"
  const char* what;
  std::vector<Step> steps;
  int until;  // the last second run
  // "<seconds>: <what was said>", and "<seconds>: more +5" or "more
  // refused" for each request, "kill-now" for the button.
  Log expected;
  int ended = 1;  // targets ended, at their end or during a rest
};

class ExtraTimeWatchTest : public ::testing::Test {
 protected:
  void Run(const Case& c) {
    InitWatchSettings(settings, state);
    std::string line = std::string("/f:pad ") + c.command_line;
    const char* argv[] = {"tarvok", line.c_str()};
    // A failed ASSERT leaves only Run, not the test that called it; the caller then goes on to
    // compare an empty log and fails there too.
    ASSERT_TRUE(ParseCommandLine(SplitParameters(2, argv), settings, window));
    store = CountingRestStore();
    // Rebuilding the cycle for each case keeps the timing and extra time of the case before out of
    // this one.
    cycle.emplace(tasks, clock, window, warnings, store);
    next_pid_ = 21;
    tasks.Add(5, "bash");
    tasks.Add(20, "notepad");
    // Second 0 is the first tick, so the clock stands still there and afterwards reads exactly t
    // seconds later. Steps come before the tick of their own second: with /i:5, a stop at 30 is
    // seen by the tick of 30, and the target was last seen at 25.
    for (int t = 0; t <= c.until; ++t) {
      if (t > 0) clock.Advance(seconds(1));
      // Steps are found by their time, so their order in the list matters only for two in the same
      // second.
      for (const Step& step : c.steps) {
        if (step.at == t) Apply(t, step.what);
      }
      if (t % settings.PollSeconds == 0) Say(t, "", [&] { cycle->Tick(settings, state); });
    }
  }

  void Apply(int t, Do what) {
    switch (what) {
      case Do::kAsk: {
        // Read before asking, because a granted request lowers what is offered next: with /e:7 the
        // offer is 5 and then 2.
        std::int16_t offered = cycle->ExtraTimeOffered(state);
        bool added = false;
        Say(t, offered != 0 ? "more +" + std::to_string(offered) : "more refused",
            [&] { added = cycle->AddExtraTime(state); });
        // The request is made even when nothing is offered, so this also checks that AddExtraTime
        // itself refuses and does not rely on the caller looking first.
        EXPECT_EQ(added, offered != 0) << "at " << t;
        break;
      }
      case Do::kStop:
        // The task is taken off the list directly, as if it had quit by itself, so it does not
        // count among the terminated ones.
        std::erase_if(tasks.tasks, [](const auto& task) { return task.module == "notepad"; });
        break;
      case Do::kStart:
        // A relaunch gets a new pid, so a case where the target restarts between two ticks shows
        // that its timing does not hang on the pid.
        tasks.Add(next_pid_++, "notepad");
        break;
      case Do::kKillNow:
        Say(t, "kill-now", [&] { cycle->KillNow(settings, state); });
        break;
      case Do::kRestart: {
        // The old cycle has to end before its successor is built, as two runs of the program do
        // not overlap. The state is set afresh through throwaway settings, which keeps those
        // parsed from the command line; store, clock and tasks carry over, and the store is how
        // the time in all survives.
        cycle.reset();
        WatchSettings unused;
        InitWatchSettings(unused, state);
        cycle.emplace(tasks, clock, window, warnings, store);
        break;
      }
    }
  }

  // Logs `first`, if any, then runs `work` and logs what it made the watch say.
  template <typename Work>
  void Say(int t, const std::string& first, Work work) {
    // Written before the work runs, so a request stands above the "withdraw" it causes.
    if (!first.empty()) log.push_back(std::to_string(t) + ": " + first);
    // What was said earlier is already in the log; only entries from this index on belong to this
    // work.
    std::size_t before = warnings.said.size();
    work();
    for (std::size_t i = before; i < warnings.said.size(); ++i)
      log.push_back(std::to_string(t) + ": " + warnings.said[i]);
  }

  WatchSettings settings;
  WatchState state;
  FakeTaskServices tasks;
  ManualClock clock;
  RecordingWindow window;
  RecordingWarnings warnings;
  CountingRestStore store;
  // Optional so that it can be destroyed and built again within a test. It is declared after the
  // fakes it is given, so it is destroyed before them.
  std::optional<WatchCycle> cycle;
  Log log;
  // Pid 20 is the target present from the start of each run; relaunches count on from 21.
  std::int32_t next_pid_ = 21;
};

TEST_F(ExtraTimeWatchTest, MovesTheEndWithinTheAllowanceAndWarnsByTheNewTimeLeft) {
  // In the expected text a warning gives the seconds left, the limit in minutes and, if there is
  // one, the next offer. With /t:15 /e:7, asking at 850 moves the end from 900 to 1200 and leaves
  // +2; asking at 1150 moves it to 1320, so the tick of 1155 finds 165 seconds left. With /i:300
  // the time left runs to the tick that will end the target, so a limit of 1 minute is announced
  // as 300s.
  const Case cases[] = {
      {"/t:15 /i:15",
       "without an allowance nothing is offered or added",
       {{850, Do::kAsk}},
       915,
       {"600: warn pad 300s 15", "840: last pad 60s 15", "850: more refused", "900: ended pad 15"}},
      {"/t:15 /i:15 /e:15",
       "asked at the last warning: the end moves 5 minutes and both warnings come again",
       {{850, Do::kAsk}},
       1215,
       {"600: warn pad 300s 15 +5", "840: last pad 60s 15 +5", "850: more +5", "850: withdraw",
        "900: warn pad 300s 20 +5", "1140: last pad 60s 20 +5", "1200: ended pad 20"}},
      {"/t:15 /i:15 /e:7",
       "the last of the allowance is less than 5 minutes, and then none is offered",
       {{850, Do::kAsk}, {1150, Do::kAsk}, {1300, Do::kAsk}},
       1335,
       {"600: warn pad 300s 15 +5", "840: last pad 60s 15 +5", "850: more +5", "850: withdraw",
        "900: warn pad 300s 20 +2", "1140: last pad 60s 20 +2", "1150: more +2", "1150: withdraw",
        "1155: warn pad 165s 22", "1260: last pad 60s 22", "1300: more refused",
        "1320: ended pad 22"}},
      {"/t:1 /i:5 /e:5",
       "asked in the last poll before the end",
       {{58, Do::kAsk}},
       365,
       {"0: last pad 60s 1 +5", "58: more +5", "58: withdraw", "60: warn pad 300s 6",
        "300: last pad 60s 6", "360: ended pad 6"}},
      {"/t:1 /i:300 /e:5",
       "asked in a poll longer than the limit: the end moves to the first tick after it",
       {{200, Do::kAsk}},
       900,
       {"0: last pad 300s 1 +5", "200: more +5", "200: withdraw", "300: last pad 300s 6",
        "600: ended pad 6"}},
      {"/t:15 /i:15 /e:10",
       "asked before any warning, until the allowance is spent",
       {{100, Do::kAsk}, {101, Do::kAsk}, {102, Do::kAsk}},
       1515,
       {"100: more +5", "101: more +5", "102: more refused", "1200: warn pad 300s 25",
        "1440: last pad 60s 25", "1500: ended pad 25"}},
      {"/t:1 /i:5 /e:5",
       "asked after the end, and after the target has gone",
       {{61, Do::kAsk}, {66, Do::kAsk}},
       70,
       {"0: last pad 60s 1 +5", "60: ended pad 1", "61: more refused", "66: more refused"}},
      {"/t:15 /i:15 /e:15",
       "kill-now ends an extended target at once, and nothing is added after it",
       {{650, Do::kAsk}, {700, Do::kKillNow}, {701, Do::kAsk}},
       1300,
       {"600: warn pad 300s 15 +5", "650: more +5", "650: withdraw", "700: kill-now",
        "701: more refused"}},
      {"/t:1 /i:5 /e:5",
       "a new sighting starts a fresh limit with the whole allowance",
       {{2, Do::kAsk}, {9, Do::kStop}, {12, Do::kStart}, {16, Do::kAsk}, {17, Do::kAsk}},
       380,
       {"0: last pad 60s 1 +5", "2: more +5", "2: withdraw", "15: last pad 60s 1 +5", "16: more +5",
        "16: withdraw", "17: more refused", "75: warn pad 300s 6", "315: last pad 60s 6",
        "375: ended pad 6"}},
      {"/t:1 /i:5 /e:5",
       "a target that restarts between two ticks keeps its timing and what it was given",
       {{2, Do::kAsk}, {6, Do::kStop}, {7, Do::kStart}, {8, Do::kAsk}},
       365,
       {"0: last pad 60s 1 +5", "2: more +5", "2: withdraw", "8: more refused",
        "60: warn pad 300s 6", "300: last pad 60s 6", "360: ended pad 6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command_line) + ": " + c.what);
    // All cases run in one fixture object, so the fakes and the log are emptied here; Run itself
    // resets the settings, the store and the pids.
    tasks = FakeTaskServices();
    clock = ManualClock();
    warnings = RecordingWarnings();
    log.clear();
    Run(c);
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(tasks.terminated.size(), 1u) << "ended once, at its end";
  }
}

// With a rest the limit is the time in all: what was added goes with it
// over the target's restarts, a restart gives no fresh allowance, and the
// end that extra time moved is the end of the time in all. The rest's end
// gives the limit and the allowance afresh.
TEST_F(ExtraTimeWatchTest, WithARestTheExtraTimeLastsForTheTimeInAll) {
  // In the last case the restart at 100 forgets the 5 minutes added, so the limit is 60 seconds
  // again with more than that already counted. The target still gets a last warning of one poll, 5
  // seconds, and is ended at 105.
  const Case cases[] = {
      {"/t:1 /i:5 /r:2 /e:5",
       "an extension survives a relaunch; after the rest the allowance is whole again",
       {{2, Do::kAsk},
        {30, Do::kStop},
        {40, Do::kStart},
        {41, Do::kAsk},
        {400, Do::kStart},
        {500, Do::kStart},
        {502, Do::kAsk}},
       865,
       {"0: last pad 60s 1 +5", "2: more +5", "2: withdraw", "41: more refused",
        // 25 s counted before, 335 s since 40: 6 minutes in all.
        "75: warn pad 300s 6", "315: last pad 60s 6", "375: ended pad 6",
        // The rest runs 2 minutes from 12:06:15.
        "400: again pad 12:08", "500: last pad 60s 1 +5", "502: more +5", "502: withdraw",
        "560: warn pad 300s 6", "800: last pad 60s 6", "860: ended pad 6"},
       3},
      {"/t:2 /i:5 /r:1 /e:7",
       "what is left of the allowance after a relaunch is still on offer",
       {{1, Do::kAsk}, {50, Do::kStop}, {60, Do::kStart}, {61, Do::kAsk}, {62, Do::kAsk}},
       560,
       {"0: warn pad 120s 2 +5", "1: more +5", "1: withdraw", "61: more +2", "62: more refused",
        // 45 s counted before, 495 s since 60: 9 minutes in all.
        "255: warn pad 300s 9", "495: last pad 60s 9", "555: ended pad 9"}},
      {"/t:1 /i:5 /r:1 /e:5",
       "an absence as long as the rest gives a fresh limit and allowance",
       {{2, Do::kAsk}, {30, Do::kStop}, {100, Do::kStart}, {101, Do::kAsk}},
       465,
       {"0: last pad 60s 1 +5", "2: more +5", "2: withdraw", "100: last pad 60s 1 +5",
        "101: more +5", "101: withdraw", "160: warn pad 300s 6", "400: last pad 60s 6",
        "460: ended pad 6"}},
      {"/t:1 /i:5 /r:1 /e:5",
       "kill-now keeps what was counted and added, and starts no rest",
       {{2, Do::kAsk}, {20, Do::kKillNow}, {30, Do::kStart}, {31, Do::kAsk}},
       375,
       {"0: last pad 60s 1 +5", "2: more +5", "2: withdraw", "20: kill-now", "31: more refused",
        // 20 s counted before, 340 s since 30.
        "70: warn pad 300s 6", "310: last pad 60s 6", "370: ended pad 6"},
       2},
      {"/t:1 /i:5 /r:1 /e:5",
       "the program restarted: the time in all goes on, and its first timing has the "
       "allowance but not what an earlier run added",
       {{2, Do::kAsk}, {100, Do::kRestart}},
       105,
       {"0: last pad 60s 1 +5", "2: more +5", "2: withdraw", "60: warn pad 300s 6",
        "100: last pad 5s 1 +5", "105: ended pad 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command_line) + ": " + c.what);
    tasks = FakeTaskServices();
    clock = ManualClock();
    warnings = RecordingWarnings();
    log.clear();
    Run(c);
    EXPECT_EQ(log, c.expected);
    // The count covers more than the ends by the limit: the first case has 375 and 860, and
    // between them the relaunch at 400 that the rest refuses.
    EXPECT_EQ(static_cast<int>(tasks.terminated.size()), c.ended);
  }
}

}  // namespace
