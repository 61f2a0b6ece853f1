#include "programs/interpreters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/desktop_entry.h"
#include "programs/program_name.h"

namespace {

using namespace std::string_literals;
using Words = std::vector<std::string>;

// Desktop entries and program names once read two lists of shells: the
// first had mksh and not fish, the second fish and not mksh, and only the
// second took a version after the name. These are the cases where they
// differed; both now follow the one list.
TEST(Interpreters, OneListOfShellsForDesktopEntriesAndProgramNames) {
  const struct {
    const char* shell;
    std::string block;    // a process's argument block
    const char* program;  // ProgramName
    Words exec;           // a desktop entry's command
    Words command;        // UnwrappedCommand
  } cases[] = {
      {"mksh",
       "mksh\0-e\0game.sh\0"s,
       "game.sh",
       {"mksh", "-c", "game --full"},
       {"game", "--full"}},
      {"fish",
       "fish\0game.fish\0"s,
       "game.fish",
       {"fish", "-c", "game --full"},
       {"game", "--full"}},
      {"bash5.2", "bash5.2\0game.sh\0"s, "game.sh", {"bash5.2", "-c", "game"}, {"game"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    EXPECT_TRUE(IsShell(c.shell));
    EXPECT_EQ(ProgramName(c.shell, c.block), c.program);
    EXPECT_EQ(UnwrappedCommand(c.exec), c.command);
  }
  for (const char* other : {"python3", "perl", "tcsh", "shell", ""}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(IsShell(other));
  }
}

}  // namespace
