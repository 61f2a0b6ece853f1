/*
 * Pins down how a command line is turned into a desktop entry that starts it at login: the file
 * name, the text with its quoting, and the refusal of words launchers may read differently. The
 * text is checked byte by byte, then read back through LauncherCommand to see that the same
 * arguments come out. A fixture with a temporary directory also hands finished entries to
 * desktop-file-validate where that tool is installed.
 */
#include "settings/autostart_entry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/launcher_command.h"

namespace {

using Params = std::vector<std::string>;

// A run of unsuitable bytes becomes one underscore: the two bytes of the accented letter plus "*?"
// give just "caf_". Dots and hyphens stay, and the slash in "../x" is replaced, so the result
// cannot name another directory. A long target is cut to 200 bytes, which with prefix and suffix
// makes a name of 215.
TEST(AutostartFileName, SafeForAFileName) {
  const struct {
    std::string target;
    std::string file;
  } cases[] = {
      {"firefox-esr", "tarvok-firefox-esr.desktop"},
      {"Game.exe", "tarvok-Game.exe.desktop"},
      {"a/b", "tarvok-a_b.desktop"},
      {"../x", "tarvok-.._x.desktop"},
      {"caf\xc3\xa9*?", "tarvok-caf_.desktop"},
      {"$HOME", "tarvok-_HOME.desktop"},
      {std::string(255, 'n'), "tarvok-" + std::string(200, 'n') + ".desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(AutostartFileName(c.target), c.file);
  }
}

TEST(AutostartEntryText, TheWholeFileForAPlainCommandLine) {
  EXPECT_EQ(AutostartEntryText("/usr/bin/tarvok", Params{"/f:game", "/t:30", "/i:15"}, "game"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tarvok: game\n"
            "Comment=Ends game once its time is up\n"
            "Exec=/usr/bin/tarvok /f:game /t:30 /i:15\n"
            "TryExec=/usr/bin/tarvok\n"
            "Icon=tarvok\n"
            "Terminal=false\n");
}

// What a launcher makes of the file: its Exec line as the arguments of the
// program, each parameter one argument, whatever it holds.
TEST(AutostartEntryText, ALauncherRunsTheCommandLineExactly) {
  // Two layers of escaping meet in the Exec line. Quoting puts a backslash before a quote, dollar,
  // backtick or backslash, and the string value of the file then doubles each backslash. So a"b
  // stands in the file as a\\"b, and a single backslash becomes four. A percent sign is doubled
  // because it would otherwise begin a field code.
  const struct {
    std::string program;
    Params params;
    std::string exec_line;  // as it stands in the file
  } cases[] = {
      {"/usr/bin/tarvok", {"/f:game", "/t:-3", "/i:0"}, "/usr/bin/tarvok /f:game /t:-3 /i:0"},
      {"/usr/bin/tarvok", {"/d", "/f:50%", "/t:1", "/i:1"}, "/usr/bin/tarvok /d /f:50%% /t:1 /i:1"},
      {"/usr/bin/tarvok", {"/f:a\"b", "/t:1", "/i:1"}, "/usr/bin/tarvok \"/f:a\\\\\"b\" /t:1 /i:1"},
      {"/usr/bin/tarvok",
       {"/f:a\\b$c`d", "/t:1", "/i:1"},
       "/usr/bin/tarvok \"/f:a\\\\\\\\b\\\\$c\\\\`d\" /t:1 /i:1"},
      {"/usr/bin/tarvok",
       {"/f:x;y|z&(w)<v>#~'*?", "/t:1", "/i:1"},
       "/usr/bin/tarvok \"/f:x;y|z&(w)<v>#~'*?\" /t:1 /i:1"},
      {"/opt/my apps/tarvok",
       {"/f:game", "/t:1", "/i:1"},
       "\"/opt/my apps/tarvok\" /f:game /t:1 /i:1"},
      {"/usr/bin/tarvok",
       {"/f:Spiel\xc3\xa9", "/t:32767", "/i:65535"},
       "/usr/bin/tarvok /f:Spiel\xc3\xa9 /t:32767 /i:65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec_line);
    std::string text = AutostartEntryText(c.program, c.params, "x");
    // The newlines around the searched text make it match a whole line, so the TryExec line cannot
    // be taken for it.
    EXPECT_NE(text.find("\nExec=" + c.exec_line + "\n"), std::string::npos) << text;
    Params expected{c.program};
    expected.insert(expected.end(), c.params.begin(), c.params.end());
    // The search above fixes the bytes; this fixes their meaning. The program path has to come
    // back as the first argument, even when it holds a space.
    EXPECT_EQ(LauncherCommand(text), expected);
  }
}

TEST(LauncherMisreads, NamesTheCharacterALauncherCouldReadOtherwise) {
  // These words are refused even where the entry text has an escape for them, such as the percent
  // sign or the quote. Control characters are judged by code point, not by byte: C2 85 is valid
  // UTF-8 but decodes to U+0085. The last three rows are a sequence cut short, an overlong form
  // and a surrogate, none of them valid UTF-8.
  const struct {
    std::string word;
    std::string refusal;  // empty: read as written
  } cases[] = {
      {"/f:game", ""},
      {"/f:Spiel\xc3\xa9", ""},
      {"/f:x;y|z&(w)<v>#~*?", ""},
      {"/opt/my apps/tarvok", ""},
      {"/f:\xf0\x9f\x8e\xae", ""},
      {"/f:a\\b",
       "'/f:a\\b' cannot start a watch at login: a launcher may read its \"\\\" otherwise"},
      {"/f:a\"b",
       "'/f:a\"b' cannot start a watch at login: a launcher may read its \"\"\" otherwise"},
      {"/f:it's",
       "'/f:it's' cannot start a watch at login: a launcher may read its \"'\" otherwise"},
      {"/f:50%", "'/f:50%' cannot start a watch at login: a launcher may read its \"%\" otherwise"},
      {"/f:$HOME",
       "'/f:$HOME' cannot start a watch at login: a launcher may read its \"$\" otherwise"},
      {"/f:a`b", "'/f:a`b' cannot start a watch at login: a launcher may read its \"`\" otherwise"},
      {"/f:a\x7f",
       "'/f:a\x7f' cannot start a watch at login: it holds the control character U+007F"},
      {"/f:a\tb", "'/f:a\tb' cannot start a watch at login: it holds the control character U+0009"},
      {"/f:a\xc2\x85",
       "'/f:a\xc2\x85' cannot start a watch at login: it holds the control character U+0085"},
      {"/f:caf\xc3", "'/f:caf\xc3' cannot start a watch at login: it is not UTF-8 text"},
      {"/f:\xc0\xaf", "'/f:\xc0\xaf' cannot start a watch at login: it is not UTF-8 text"},
      {"/f:\xed\xa0\x80", "'/f:\xed\xa0\x80' cannot start a watch at login: it is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // A word that is accepted gives nullopt, which is mapped to the empty refusal of its row.
    EXPECT_EQ(LauncherMisreads(c.word).value_or(""), c.refusal);
  }
}

// Only an incomplete sequence at the end is removed, with its lead byte: F0 9F 8E loses three
// bytes, while the full F0 9F 8E AE stays.
TEST(WholeCharacters, DropsOnlyACharacterCutShort) {
  const struct {
    std::string text;
    std::string whole;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"caf\xc3", "caf"},
      {"x\xe2\x98\xbe", "x\xe2\x98\xbe"},
      {"x\xe2\x98", "x"},
      {"x\xe2", "x"},
      {"x\xf0\x9f\x8e\xae", "x\xf0\x9f\x8e\xae"},
      {"x\xf0\x9f\x8e", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WholeCharacters(c.text), c.whole);
  }
}

// Gives the test a directory of its own, so entries and captured output cannot collide with those
// of another run.
class AutostartValidateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char name[] = "/tmp/tarvok-autostart-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // desktop-file-validate's exit code for `text` in a file named `file`,
  // with what it said in `said`.
  int Validate(const std::string& file, const std::string& text, std::string& said) {
    std::filesystem::path path = dir_ / file;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool opens the file.
    std::ofstream(path) << text;
    std::filesystem::path out = dir_ / "said";
    // std::system hands back only a status, so both output streams go to a file that is read
    // afterwards.
    std::string command =
        "desktop-file-validate '" + path.string() + "' >'" + out.string() + "' 2>&1";
    int status = std::system(command.c_str());
    std::ifstream in(out);
    said.assign(std::istreambuf_iterator<char>(in), {});
    // A command that did not exit normally gives -1, which no exit code can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path dir_;
};

TEST_F(AutostartValidateTest, DesktopFileValidateAcceptsItWithoutAWord) {
  if (std::system("command -v desktop-file-validate >/dev/null") != 0) {
    GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
  }
  const struct {
    std::string target;
    Params params;
  } cases[] = {
      {"game", {"/f:game", "/t:15", "/i:15"}},
      {"Game.exe", {"/d", "/f:Game.exe", "/t:-32768", "/i:0"}},
      {"50%\"a\\b$c`", {"/f:50%\"a\\b$c`", "/t:1", "/i:65535"}},
      {"x;y|z&(w)<v>#~'*?", {"/f:x;y|z&(w)<v>#~'*?", "/t:1", "/i:1"}},
      {"caf\xc3\xa9", {"/f:caf\xc3\xa9", "/t:1", "/i:1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::string said;
    EXPECT_EQ(Validate(AutostartFileName(c.target),
                       AutostartEntryText("/usr/bin/tarvok", c.params, c.target), said),
              0)
        << said;
    // The tool can print hints or warnings and still exit with 0, so silence is checked
    // separately.
    EXPECT_EQ(said, "");
  }
}

}  // namespace
