/*
 * Checks how a walk over the tasks becomes rows of name and count, and that an empty list, an
 * unreadable list and a failed walk give three different outcomes.
 */
#include "programs/program_rows.h"

#include <gtest/gtest.h>

#include "fakes/fake_task_services.h"

namespace {

TEST(ReadProgramRows, OneRowPerNameWithItsCountSortedByNameIgnoringCase) {
  FakeTaskServices tasks;
  for (const char* module : {"zsh", "Game.exe", "firefox-esr", "zsh", "game.exe", "firefox-esr",
                             "backup.py", "firefox-esr", "Backup.py", "a b (c)"}) {
    tasks.Add(static_cast<std::int32_t>(100 + tasks.tasks.size()), module);
  }
  auto rows = ReadProgramRows(tasks);
  ASSERT_TRUE(rows);
  // Names are counted byte for byte but ordered without regard to case, so "Backup.py" and
  // "backup.py" stay two rows side by side. The capital form comes first although it was added
  // later.
  EXPECT_EQ(*rows, (std::vector<ProgramRow>{{"a b (c)", 1},
                                            {"Backup.py", 1},
                                            {"backup.py", 1},
                                            {"firefox-esr", 3},
                                            {"Game.exe", 1},
                                            {"game.exe", 1},
                                            {"zsh", 2}}));
  EXPECT_EQ(tasks.walks, 1);
  EXPECT_TRUE(tasks.terminated.empty());
}

TEST(ReadProgramRows, AnEmptyListAndAnUnreadableOne) {
  FakeTaskServices tasks;
  // Read, and nothing in it: no rows, and no failure.
  EXPECT_EQ(ReadProgramRows(tasks), std::vector<ProgramRow>{});
  tasks.Add(5, "x");
  tasks.readable = false;
  EXPECT_EQ(ReadProgramRows(tasks), std::nullopt);
}

TEST(ReadProgramRows, ATaskErrorGoesThrough) {
  FakeTaskServices tasks;
  tasks.Add(5, "x");
  tasks.Add(6, "y");
  // The error must come out as an exception, not as rows or the nullopt of an unreadable list.
  tasks.walk_error = "Too many open files";
  EXPECT_THROW((void)ReadProgramRows(tasks), TaskError);
}

}  // namespace
