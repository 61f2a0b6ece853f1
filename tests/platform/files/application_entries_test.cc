// Desktop entries read through GIO from real files. GIO takes the folders,
// the desktop's name and $PATH's programs as they are at its first use and
// keeps them for the process, so this program of its own sets them up in
// main(), before anything runs.
#include "platform/files/application_entries.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "programs/desktop_programs.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

fs::path root;  // the run's own home, data folders and programs

// The stream is a temporary, so it is flushed and closed when the statement ends: a caller may set
// permissions or read the file at once. A file already there is replaced.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

void MakeProgram(const fs::path& path) {
  Write(path, "#!/bin/sh\n");
  // A new file has no execute bit, and a program without one does not count as found. The given
  // mode replaces the old one whole, which makes 0711.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

// An entry of the applications folder of data folder `folder`.
void WriteEntry(const char* folder, const char* file, const std::string& keys) {
  Write(root / folder / "applications" / file, "[Desktop Entry]\n" + keys);
}

// `true` is found on any usual PATH, so an entry made here is not left out for its Exec; what sets
// it apart goes into `more`, whose lines bring their own line ends.
std::string App(const std::string& name, const std::string& more = "") {
  return "Type=Application\nName=" + name + "\nExec=true\n" + more;
}

void MakeTree() {
  // Programs that entries name as their first word or in TryExec. tarvok-gio-game is not among
  // them: it only appears behind env, sh or flatpak, and its entries are still expected to be
  // read.
  for (const char* program : {"tarvok-gio-tool", "flatpak", "My Game/game.bin"}) {
    MakeProgram(root / "bin" / program);
  }
  std::string bin = (root / "bin").string();
  // One id in several folders: the first folder's entry is read.
  WriteEntry("home", "org.example.Shadowed.desktop", App("Shadowed, the user's"));
  WriteEntry("first", "org.example.Shadowed.desktop", App("Shadowed, the first folder's"));
  WriteEntry("second", "org.example.Shadowed.desktop", App("Shadowed, the second folder's"));
  // No copy in `home` here, so this pair tests the order within XDG_DATA_DIRS itself.
  WriteEntry("first", "org.example.Order.desktop", App("Order, the first folder's"));
  WriteEntry("second", "org.example.Order.desktop", App("Order, the second folder's"));
  // A subfolder's slash is a dash in the id.
  WriteEntry("first", "vendor-sub.desktop", App("Sub, the first folder's"));
  // This path gives the id vendor-sub.desktop, which the entry in `first` already has, so this one
  // must not be read.
  WriteEntry("second", "vendor/sub.desktop", App("Sub, the second folder's"));
  // Hidden deletes the id, in the later folders too.
  WriteEntry("home", "org.example.Deleted.desktop", App("Deleted, the user's", "Hidden=true\n"));
  WriteEntry("first", "org.example.Deleted.desktop", App("Deleted, the first folder's"));
  WriteEntry("first", "no-display.desktop", App("No display", "NoDisplay=true\n"));
  WriteEntry("first", "only-here.desktop", App("Only here", "OnlyShowIn=Other;TarvokDesk;\n"));
  WriteEntry("first", "only-elsewhere.desktop", App("Only elsewhere", "OnlyShowIn=KDE;\n"));
  WriteEntry("first", "not-here.desktop", App("Not here", "NotShowIn=TarvokDesk;\n"));
  WriteEntry("first", "not-elsewhere.desktop", App("Not elsewhere", "NotShowIn=KDE;\n"));
  WriteEntry("first", "try-path.desktop", App("TryExec on PATH", "TryExec=tarvok-gio-tool\n"));
  WriteEntry("first", "try-file.desktop",
             App("TryExec a file", "TryExec=" + bin + "/tarvok-gio-tool\n"));
  WriteEntry("first", "try-missing.desktop",
             App("TryExec missing", "TryExec=tarvok-gio-no-such-program\n"));
  WriteEntry("first", "exec-missing.desktop",
             "Type=Application\nName=Exec missing\nExec=tarvok-gio-no-such-program %U\n");
  WriteEntry("first", "broken-quote.desktop",
             "Type=Application\nName=Broken quote\nExec=\"tarvok-gio-tool\n");
  WriteEntry("first", "link.desktop", "Type=Link\nName=A link\nURL=https://example.invalid/\n");
  WriteEntry("first", "unnamed.desktop", "Type=Application\nExec=true\n");
  // de_AT has no name of its own here and must fall back to de, while sr@latin is there without a
  // plain sr.
  WriteEntry("first", "names.desktop",
             App("Plain", "Name[sr@latin]=L\nName[de_CH]=CH\nName[de]=DE\nName[fr]=FR\n"));
  // What the program is, through wrappers, quoting and the window class.
  const struct {
    const char* name;
    // The value as it stands in the file, where two layers of escapes may lie on it. For Escaped
    // the file holds \\" around the program; the key file's own escape turns this into \", and the
    // quoting of Exec then leaves a bare quote, so that sh is given: exec "tarvok-gio-game" 50%.
    std::string exec;
  } execs[] = {
      {"Env", "env FOO=1 tarvok-gio-game %U"},
      {"Shell", "sh -c 'exec tarvok-gio-game --full' %f"},
      {"Flatpak", "flatpak run --branch=stable --command=tarvok-gio-game org.example.Flat %u"},
      {"Quoted", "\"" + bin + "/My Game/game.bin\" --name=%c"},
      {"Escaped", "sh -c \"exec \\\\\"tarvok-gio-game\\\\\" 50%%\""},
  };
  for (const auto& exec : execs) {
    WriteEntry("first", (std::string(exec.name) + ".desktop").c_str(),
               std::string("Type=Application\nName=") + exec.name + "\nExec=" + exec.exec + "\n");
  }
  WriteEntry("first", "window.desktop",
             App("Window class", "StartupWMClass=TarvokGioWindow\nIcon=org.example.Themed.png\n"));
  WriteEntry("first", "icon-file.desktop", App("Icon file", "Icon=" + bin + "/icon.png\n"));
}

// The result points into `entries` and lasts only as long as that vector stays unchanged; it is
// null when no entry has the name.
const DesktopEntry* Named(const std::vector<DesktopEntry>& entries, const std::string& name) {
  for (const DesktopEntry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::vector<std::string> Names(const std::vector<DesktopEntry>& entries) {
  std::vector<std::string> names;
  for (const DesktopEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// Copies of one id differ in their Name, so the names in the list tell which folder's file was
// read.
TEST(ReadApplicationEntries, KeepsWhatMenusKeep) {
  const struct {
    const char* name;
    bool read;
    bool no_display;
  } cases[] = {
      {"Shadowed, the user's", true, false},
      {"Shadowed, the first folder's", false, false},
      {"Shadowed, the second folder's", false, false},
      {"Order, the first folder's", true, false},
      {"Order, the second folder's", false, false},
      {"Sub, the first folder's", true, false},
      {"Sub, the second folder's", false, false},
      {"Deleted, the user's", false, false},
      {"Deleted, the first folder's", false, false},
      {"No display", true, true},
      {"Only here", true, false},
      {"Only elsewhere", true, true},
      {"Not here", true, true},
      {"Not elsewhere", true, false},
      {"TryExec on PATH", true, false},
      {"TryExec a file", true, false},
      {"TryExec missing", false, false},
      {"Exec missing", false, false},
      {"Broken quote", false, false},
      {"A link", false, false},
      {"Plain", true, false},
  };
  std::vector<DesktopEntry> entries = ReadApplicationEntries();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DesktopEntry* entry = Named(entries, c.name);
    ASSERT_EQ(entry != nullptr, c.read);
    if (entry != nullptr) {
      EXPECT_EQ(entry->no_display, c.no_display);
    }
  }
  // An entry without a Name is left out, not given GIO's made-up one.
  for (const DesktopEntry& entry : entries) {
    EXPECT_NE(entry.name, "Unnamed");
  }
  EXPECT_EQ(Named(entries, "TryExec a file")->try_exec, (root / "bin/tarvok-gio-tool").string());
  // A themed name loses its extension, while an absolute path, as in the next check, keeps it.
  EXPECT_EQ(Named(entries, "Window class")->icon, "org.example.Themed");
  EXPECT_EQ(Named(entries, "Icon file")->icon, (root / "bin/icon.png").string());
}

// The wrapper column also holds near misses: My Game is only a folder on the program's path, and
// tarvokgio only the start of the window class. TarvokGioWindow itself must match in lower case.
TEST(ReadApplicationEntries, TheProgramThroughWrappersQuotingAndTheWindowClass) {
  const struct {
    const char* name;
    Words command;        // as GIO's launchers split Exec
    const char* module;   // a row of the task list that the entry runs
    const char* wrapper;  // one that it does not run
  } cases[] = {
      {"Env", {"env", "FOO=1", "tarvok-gio-game"}, "tarvok-gio-game", "env"},
      {"Shell", {"sh", "-c", "exec tarvok-gio-game --full"}, "tarvok-gio-game", "sh"},
      {"Flatpak",
       {"flatpak", "run", "--branch=stable", "--command=tarvok-gio-game", "org.example.Flat"},
       "tarvok-gio-game",
       "flatpak"},
      {"Quoted", {(root / "bin/My Game/game.bin").string(), "--name="}, "game.bin", "My Game"},
      {"Escaped", {"sh", "-c", "exec \"tarvok-gio-game\" 50%"}, "tarvok-gio-game", "sh"},
      {"Window class", {"true"}, "tarvokgiowindow", "tarvokgio"},
  };
  std::vector<DesktopEntry> entries = ReadApplicationEntries();
  auto unresolved = [](std::string_view) { return std::string(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DesktopEntry* entry = Named(entries, c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->command, c.command);
    EntryPrograms programs = ProgramsOf(*entry, unresolved);
    EXPECT_TRUE(RunsModule(programs, c.module));
    EXPECT_FALSE(RunsModule(programs, c.wrapper));
  }
}

// The variables count in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG: with LC_ALL fr_FR,
// LC_MESSAGES de_CH and LANG de_DE the name is FR. A locale is then tried from its full form to
// shorter ones, so de_CH gives CH and de_AT gives DE; sr_RS without @latin must not take the latin
// name and stays Plain.
TEST(ReadApplicationEntries, TheNameInTheUsersLanguage) {
  const struct {
    const char* language;  // LANGUAGE
    const char* all;       // LC_ALL
    const char* messages;  // LC_MESSAGES
    const char* lang;      // LANG
    const char* name;
  } cases[] = {
      {"", "", "", "C", "Plain"},
      {"", "", "", "de_CH.UTF-8", "CH"},
      {"", "", "", "de_AT.UTF-8", "DE"},
      {"", "", "", "sr_RS@latin", "L"},
      {"", "", "", "sr_RS", "Plain"},
      {"", "", "", "en_GB.UTF-8", "Plain"},
      {"", "", "de_CH.UTF-8", "C", "CH"},
      {"", "fr_FR.UTF-8", "de_CH.UTF-8", "de_DE.UTF-8", "FR"},
      {"fr:de", "", "", "de_DE.UTF-8", "FR"},
  };
  const char* names[] = {"Plain", "CH", "DE", "L", "FR"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + "|" + c.all + "|" + c.messages + "|" + c.lang);
    setenv("LANGUAGE", c.language, 1);
    setenv("LC_ALL", c.all, 1);
    setenv("LC_MESSAGES", c.messages, 1);
    setenv("LANG", c.lang, 1);
    // Read anew in each round: the language may not be kept from the first use, unlike the
    // folders.
    std::vector<DesktopEntry> entries = ReadApplicationEntries();
    for (const char* name : names) {
      EXPECT_EQ(Named(entries, name) != nullptr, name == std::string(c.name)) << name;
    }
  }
  // Back to what main() set, as other tests look for Plain or compare whole lists of names.
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "C", 1);
}

// The chooser reads on a thread of its own, once or again at each opening,
// and nothing runs a main loop of GLib's for GIO's cache.
TEST(ReadApplicationEntries, FromThreadsAgainAndAgainWithoutAMainLoop) {
  std::vector<std::string> expected = Names(ReadApplicationEntries());
  ASSERT_FALSE(expected.empty());
  std::vector<std::thread> readers;
  // One counter for each thread, made at full size before any reference is taken: the vector must
  // not grow while the readers run. No two threads share an element, so no lock is needed.
  std::vector<int> same(4, 0);
  for (int& count : same) {
    readers.emplace_back([&expected, &count] {
      for (int i = 0; i < 20; ++i) count += Names(ReadApplicationEntries()) == expected;
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(same, std::vector<int>(4, 20));

  // An entry added later is read once GLib's own thread has seen the
  // folder change.
  WriteEntry("home", "org.example.Later.desktop", App("Added later"));
  bool read = false;
  std::thread reader([&read] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!read && std::chrono::steady_clock::now() < deadline) {
      // The temporary list lives until the end of this statement, long enough for the pointer to
      // be compared but not kept.
      read = Named(ReadApplicationEntries(), "Added later") != nullptr;
      if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  reader.join();
  EXPECT_TRUE(read);
  // The folder is left as MakeTree() made it, so that the tests can run again in the same process.
  fs::remove(root / "home/applications/org.example.Later.desktop");
}

// A code is dropped from within its word: --name=%c leaves --name=, a bare %i leaves no word, and
// a quoted %f leaves an empty one. %% becomes %, and a lone % at the end stays. Inside quotes a
// backslash is removed before a quote, $, ` or another backslash. An unclosed quote, an empty
// first word or no word at all gives an empty list.
TEST(ExecCommand, FieldCodesDroppedAndQuotingUndone) {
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
      {"trailing %", {"trailing", "%"}},
      {"\"unclosed", {}},
      {"\"\" x", {}},
      {"", {}},
      {"%U", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(ExecCommand(c.exec), c.arguments);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  char name[] = "/tmp/tarvok-gio-XXXXXX";
  if (mkdtemp(name) == nullptr) return 1;
  root = name;
  setenv("HOME", (root / "user").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
  // With `home` from XDG_DATA_HOME read before these, the order is home, first, second, which the
  // shadowing cases rely on.
  setenv("XDG_DATA_DIRS", ((root / "first").string() + ":" + (root / "second").string()).c_str(),
         1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root / "config-dirs").c_str(), 1);
  setenv("XDG_CURRENT_DESKTOP", "TarvokDesk", 1);
  const char* path = getenv("PATH");
  // The old PATH stays behind ours, since the entries need true, env and sh from the system.
  setenv("PATH", ((root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "C", 1);
  MakeTree();
  int result = RUN_ALL_TESTS();
  fs::remove_all(root);
  return result;
}
