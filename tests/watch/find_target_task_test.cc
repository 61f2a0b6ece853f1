/*
 * Checks how FindTargetTask picks a task by a piece of its name, and how it tells an unreadable
 * task list from one without a match. Each test starts from the same fake list, and the recording
 * window shows whether the user was told anything. Order in the list matters, since the first
 * match wins.
 */
#include "watch/find_target_task.h"

#include <gtest/gtest.h>

#include "fakes/fake_task_services.h"
#include "fakes/recording_window.h"

namespace {

class FindTargetTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tasks.Add(10, "systemd");
    tasks.Add(20, "NOTEPAD");
    tasks.Add(30, "gnome-calculator");
    tasks.Add(40, "notepad-plus");
    // The literal is split because a hex escape takes in every hex digit that follows, and the "d"
    // would be read as part of it.
    tasks.Add(50,
              "\xc3\x89"
              "diteur");  // "Éditeur" in UTF-8
    tasks.Add(60, "tarvok");
  }

  FakeTaskServices tasks;
  RecordingWindow window;
};

TEST_F(FindTargetTaskTest, MatchesAPieceOfTheNameIgnoringAsciiCase) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> pid;  // the task found, if any
  };
  // Folding covers ASCII letters only and other bytes must match exactly: "DITEUR" finds "diteur",
  // but the two bytes of "é" differ from those of "É".
  const Case cases[] = {
      {"pad", 20},  // first in list order wins over notepad-plus
      {"notepad", 20},
      {"NotePad-", 40},
      {"calculator", 30},
      {"GNOME-CALCULATOR", 30},
      {"tarvok", 60},  // the program's own task is not skipped
      {"NOTEPAD2", std::nullopt},
      {"gnome-calculator-and-more", std::nullopt},
      {"", std::nullopt},  // an empty name matches nothing
      {"\xc3\xa9"
       "diteur",
       std::nullopt},  // "é" is not folded to "É"
      {"\xc3\x89"
       "DITEUR",
       50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HTASK task{};
    bool found = FindTargetTask(c.name, task, tasks, window);
    EXPECT_EQ(found, c.pid.has_value());
    if (c.pid) {
      EXPECT_EQ(task.pid, *c.pid);
    }
  }
  // A search without a match is no error, so none of these rows may show a message.
  EXPECT_TRUE(window.messages.empty());
}

TEST_F(FindTargetTaskTest, WalksOnceFromTheStartAtEveryCall) {
  // The same variable is passed each time and holds pid 20 from the second call on; the search
  // must not resume after it, or it would find 40.
  HTASK task{};
  for (int call = 1; call <= 3; ++call) {
    ASSERT_TRUE(FindTargetTask("pad", task, tasks, window));
    EXPECT_EQ(task.pid, 20);
    EXPECT_EQ(tasks.walks, call);
  }
}

TEST_F(FindTargetTaskTest, AnUnreadableListShowsItsMessageAndFindsNothing) {
  tasks.readable = false;
  // 7 is not a pid in the list, so any write to the variable would show.
  HTASK task{7, 7};
  EXPECT_FALSE(FindTargetTask("pad", task, tasks, window));
  EXPECT_EQ(task, (HTASK{7, 7})) << "the task variable is left alone";
  EXPECT_EQ(window.messages, std::vector<std::string>{"TaskFirst(@Task) retrieve failure"});
}

TEST_F(FindTargetTaskTest, AReadableListWithNoTaskFindsNothingWithoutAWord) {
  // The list can still be read here, which is what sets this apart from the failure above: same
  // result, but no message.
  tasks.tasks.clear();
  HTASK task{7, 7};
  EXPECT_FALSE(FindTargetTask("pad", task, tasks, window));
  EXPECT_TRUE(window.messages.empty());
}

}  // namespace
