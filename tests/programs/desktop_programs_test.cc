#include "programs/desktop_programs.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/files/application_entries.h"

namespace {

// The files that program words resolve to on a made-up system.
std::string Resolve(std::string_view word) {
  static const std::map<std::string, std::string, std::less<>> files = {
      {"firefox-esr", "/usr/lib/firefox-esr/firefox-esr"},
      {"google-chrome", "/opt/google/chrome/chrome"},
      {"/usr/bin/code", "/usr/share/code/code"},
      {"python3", "/usr/bin/python3.11"},
      {"wine", "/usr/lib/wine/wine64"},
      {"/snap/bin/firefox", "/usr/bin/snap"},
  };
  auto found = files.find(word);
  return found == files.end() ? std::string() : found->second;
}

struct MatchCase {
  const char* exec;
  const char* try_exec;
  const char* wm_class;
  const char* module;  // a row of the task list
  bool runs;
};

TEST(RunsModule, ExecLinesAgainstTheNamesOfTheTaskList) {
  const MatchCase cases[] = {
      // The program word, with arguments and field codes.
      {"firefox-esr %u", "", "", "firefox-esr", true},
      {"gimp-2.10 --new-instance %U", "", "", "gimp-2.10", true},
      {"gimp-2.10 %U", "", "", "gimp", false},
      {"gimp-2.10 %U", "", "", "GIMP-2.10", false},
      // Absolute paths, and words that resolve to a file of another name.
      {"/usr/games/supertux2 -f", "", "", "supertux2", true},
      {"\"/opt/My Game/bin/game.x86_64\" %f", "", "", "game.x86_64", true},
      {"google-chrome %U", "", "", "chrome", true},
      {"google-chrome %U", "", "", "google-chrome", true},
      {"/usr/bin/code --unity-launch %F", "", "", "code", true},
      // Launchers that run another program.
      {"/snap/bin/firefox %u", "", "", "firefox", true},
      {"/snap/bin/firefox %u", "", "", "snap", false},
      {"/usr/bin/flatpak run --command=supertux2 org.supertux.SuperTux", "", "", "supertux2", true},
      {"/usr/bin/flatpak run org.supertux.SuperTux", "", "", "flatpak", false},
      {"/usr/bin/flatpak run org.supertux.SuperTux", "", "SuperTux", "supertux", true},
      // Wrappers.
      {"env GDK_BACKEND=x11 /opt/app/app %U", "", "", "app", true},
      {"env -u LD_PRELOAD -- MESA=1 game", "", "", "env", false},
      {"env -u LD_PRELOAD -- MESA=1 game", "", "", "game", true},
      {"sh -c \"cd /opt/game && exec ./game.bin --full\"", "", "", "game.bin", true},
      {"sh -c \"cd /opt/game && exec ./game.bin --full\"", "", "", "sh", false},
      {"bash -c \"LANG=C /opt/tool/tool %f\"", "", "", "tool", true},
      // Named as the watch names Windows programs and scripts.
      {"env WINEPREFIX=/home/u/.wine wine \"C:\\\\\\\\Games\\\\\\\\Game.exe\"", "", "", "Game.exe",
       true},
      {"wine notepad.exe", "", "", "wine", false},
      {"python3 /usr/share/backup/backup.py --gui", "", "", "backup.py", true},
      {"python3 /usr/share/backup/backup.py --gui", "", "", "python3", false},
      {"python3 -m backup", "", "", "python3", true},
      {"python3 -m backup", "", "", "python3.11", true},
      // TryExec and the window class.
      {"launcher --run", "/usr/lib/app/real-app", "", "real-app", true},
      {"launcher --run", "", "Steam", "steam", true},
      {"launcher --run", "", "jetbrains-idea", "jetbrains-id", false},
      // The kernel's short name of a long file name.
      {"/opt/x/averyveryverylongname", "", "", "averyveryverylo", true},
      {"/opt/x/averyveryverylongname", "", "", "averyvery", false},
      // Nothing to run.
      {"\"unclosed", "", "", "unclosed", false},
      {"", "", "", "", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.exec) + " | " + c.try_exec + " | " + c.wm_class + " -> " + c.module);
    DesktopEntry entry;
    entry.command = ExecCommand(c.exec);
    entry.try_exec = c.try_exec;
    entry.wm_class = c.wm_class;
    EXPECT_EQ(RunsModule(ProgramsOf(entry, Resolve), c.module), c.runs);
  }
}

}  // namespace
