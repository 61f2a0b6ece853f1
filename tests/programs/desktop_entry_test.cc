/*
 * Checks, by a table of argument lists, which program and arguments UnwrappedCommand finds behind
 * env, a shell's -c text and flatpak run.
 */
#include "programs/desktop_entry.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

TEST(UnwrappedCommand, LooksThroughEnvAndShellCommandTexts) {
  // A row with equal lists expects nothing to be unwrapped: sh given a script file, sh -c without
  // a text, flatpak without run. An empty command stands for a wrapper that names no program, such
  // as env alone or flatpak run without --command.
  const struct {
    Words arguments;
    Words command;
  } cases[] = {
      {{"game", "-x"}, {"game", "-x"}},
      {{"env", "A=1", "B=2", "game"}, {"game"}},
      {{"/usr/bin/env", "-i", "-u", "X", "--chdir", "/tmp", "--", "A=1", "game", "-v"},
       {"game", "-v"}},
      {{"env", "-S", "A=1 game -v"}, {"game", "-v"}},
      {{"sh", "-c", "cd /opt/game && ./run.sh"}, {"./run.sh"}},
      {{"sh", "-c", "export A=1; B=2; # note\n  game"}, {"game"}},
      {{"sh", "-c", "exec \"$HOME/My Games/game\" --full; echo done"},
       {"$HOME/My Games/game", "--full"}},
      {{"bash", "-lc", "LANG=C exec -a alias 'game bin' x"}, {"game bin", "x"}},
      {{"/bin/sh", "-e", "-c", "env WINEPREFIX=/w wine game.exe", "sh"}, {"wine", "game.exe"}},
      {{"sh", "/usr/share/app/start.sh"}, {"sh", "/usr/share/app/start.sh"}},
      {{"sh", "-c"}, {"sh", "-c"}},
      {{"env"}, {}},
      {{"/usr/bin/flatpak", "run", "--branch=stable", "--command=supertux2",
        "org.supertux.SuperTux", "%f"},
       {"supertux2"}},
      {{"flatpak", "run", "org.supertux.SuperTux"}, {}},
      {{"flatpak", "--version"}, {"flatpak", "--version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(UnwrappedCommand(c.arguments), c.command);
  }
}

}  // namespace
