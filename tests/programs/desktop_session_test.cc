#include "programs/desktop_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(IsDesktopProgram, KnowsTheSessionsOwnAndWhatTarvokRunsUnder) {
  const std::vector<std::string> ancestors = {"bash", "xfce4-terminal"};
  struct Case {
    const char* module;
    bool desktop;
  };
  const Case cases[] = {
      {"Xorg", true},
      {"Xwayland", true},
      {"gnome-shell", true},
      {"xfce4-panel", true},
      {"dbus-daemon", true},
      {"systemd", true},
      // The kernel's name cut at 15 characters.
      {"gnome-session-b", true},
      {"bash", true},  // the shell Tarvok was started from
      {"xfce4-terminal", true},
      {"supertux2", false},
      {"zsh", false},
      {"xorg", false},  // case counts, as it does for the names the list shows
      {"Xorgs", false},
      {"gnome-shell-cal", false},  // another program, whose name starts with one
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsDesktopProgram(c.module, ancestors), c.desktop) << c.module;
  EXPECT_FALSE(IsDesktopProgram("bash"));
}

TEST(EndingDesktopProgramText, NamesWhatEnds) {
  EXPECT_EQ(EndingDesktopProgramText("Xorg"), "Ending Xorg ends your desktop session");
  const std::vector<std::string> ancestors = {"bash", "xterm"};
  EXPECT_EQ(EndingDesktopProgramText("xterm", ancestors),
            "Ending xterm ends the terminal Tarvok was started from");
}

}  // namespace
