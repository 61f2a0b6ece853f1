#include "programs/desktop_entry.h"

#include <gtest/gtest.h>

#include "support/test_data.h"

namespace {

using Words = std::vector<std::string>;

TEST(ParseDesktopEntry, TheEntryGroupsKeysWithEscapesUndone) {
  DesktopEntry entry = ParseDesktopEntry(TestData("programs/data/firefox-esr.desktop"), "");
  EXPECT_TRUE(entry.application);
  EXPECT_EQ(entry.name, "Firefox ESR");
  EXPECT_EQ(entry.icon, "firefox-esr");
  EXPECT_EQ(entry.exec, "/usr/lib/firefox-esr/firefox-esr %u");
  EXPECT_EQ(entry.try_exec, "fire fox");
  EXPECT_EQ(entry.wm_class, "Firefox-esr");
  EXPECT_TRUE(entry.no_display);
  EXPECT_FALSE(entry.hidden);

  DesktopEntry link = ParseDesktopEntry(TestData("programs/data/hidden-link.desktop"), "");
  EXPECT_FALSE(link.application);
  EXPECT_TRUE(link.hidden);
}

TEST(ParseDesktopEntry, TheNameInTheReadersLanguage) {
  const std::string text = TestData("programs/data/names.desktop");
  const struct {
    const char* locale;
    const char* name;
  } cases[] = {
      {"", "Plain"}, {"C", "Plain"},       {"de_CH.UTF-8", "CH"}, {"de_AT.UTF-8", "DE"},
      {"de", "DE"},  {"sr_RS@latin", "L"}, {"sr_RS", "Plain"},    {"en_GB.UTF-8", "Plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(ParseDesktopEntry(text, c.locale).name, c.name);
  }
}

TEST(ExecArguments, QuotingAndFieldCodes) {
  const struct {
    const char* exec;
    Words arguments;
  } cases[] = {
      {"firefox-esr %u", {"firefox-esr"}},
      {"gimp-2.10 %U", {"gimp-2.10"}},
      {"app --name=%c --icon %i -f %F %%d", {"app", "--name=", "--icon", "-f", "%d"}},
      {"\"/opt/My Game/game\" -x", {"/opt/My Game/game", "-x"}},
      {"\"50%% off\" \"%f\"", {"50% off", ""}},
      {"\"a\\\"b\\$c\\`d\\\\e\" \"\"", {"a\"b$c`d\\e", ""}},
      {"  spaced \t out  ", {"spaced", "out"}},
      {"\"unclosed", {}},
      {"", {}},
      {"%U", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(ExecArguments(c.exec), c.arguments);
  }
}

TEST(UnwrappedCommand, LooksThroughEnvAndShellCommandTexts) {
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
