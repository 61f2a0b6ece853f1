#include "programs/interpreters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "programs/desktop_entry.h"
#include "programs/program_name.h"
#include "support/test_data.h"

namespace {

using namespace std::string_literals;
using Words = std::vector<std::string>;

// What an interpreter's own option list says an option takes.
enum class Takes {
  kNothing,
  kNext,      // a value: the rest of its argument or else the next argument
  kJoined,    // a value written joined to it ("-Idirectory"); whether the
              // next argument serves when it is empty, the text does not say
  kOptional,  // an optional value inside its own argument ("-i[extension]")
};

struct HelpOption {
  std::string option;  // "-W", "--rcfile", tclsh's "-encoding"
  Takes takes;
};

// How one interpreter's option list is written, beyond the common form of
// one option (or a few, split by ", " or " or ") at the start of a line,
// followed by "=VALUE", "[VALUE]" or a space and one word before a gap.
struct HelpStyle {
  // "-Idirectory" is one letter and its value, not a cluster of flags (perl, ruby).
  bool joined_letters = false;
  // "-encoding" is one option (tclsh).
  bool words = false;
  // The options are the "[-...]" and "?-...?" groups of a manual's synopsis.
  bool synopsis = false;
  // ksh: "-o[option]" takes the next argument all the same.
  bool bracket_takes_next = false;
  // ruby: below this heading "--word=num" takes its value only after "=".
  std::string_view equals_only_after = "";
};

// The options one line lists, in the common form. At most 8 columns in:
// deeper lines are descriptions.
void ReadHelpLine(std::string_view line, const HelpStyle& style, bool equals_only,
                  std::vector<HelpOption>& options) {
  std::size_t at = line.find_first_not_of(' ');
  if (at == std::string_view::npos || at > 8 || line.substr(at, 1) != "-") return;
  std::vector<HelpOption> group;
  auto starts = [&](std::string_view text) { return line.substr(at).starts_with(text); };
  while (at < line.size() && line[at] == '-') {
    // A token ends at a space or at ", ", not at the comma of "[,...]".
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' &&
           !(line[end] == ',' && end + 1 < line.size() && line[end + 1] == ' ')) {
      ++end;
    }
    std::string_view token = line.substr(at, end - at);
    at = end;
    std::string name;     // a long option or a word such as "-encoding"
    std::string letters;  // or the short options the token stands for
    std::string_view rest;
    if (token.starts_with("--")) {
      std::size_t name_end = std::min(token.find_first_of("=["), token.size());
      name = token.substr(0, name_end);
      rest = token.substr(name_end);
      if (name.size() < 3) return;         // "--" alone
    } else if (token.starts_with("-[")) {  // perl's "-[mM][-]module"
      std::size_t close = token.find(']');
      letters = token.substr(2, close - 2);
      rest = token.substr(close + 1);
    } else if (style.words) {
      std::size_t name_end = std::min(token.find('['), token.size());
      name = token.substr(0, name_end);
      rest = token.substr(name_end);
    } else {
      std::size_t name_end = style.joined_letters ? std::min<std::size_t>(2, token.size())
                                                  : std::min(token.find('['), token.size());
      letters = token.substr(1, name_end - 1);
      rest = token.substr(name_end);
    }
    if (name.empty() &&
        (letters.empty() || !std::isalnum(static_cast<unsigned char>(letters[0])))) {
      return;  // "-" alone, "-?"
    }
    Takes takes = Takes::kNothing;
    if (rest.starts_with('=')) {
      takes = equals_only ? Takes::kOptional : Takes::kNext;
    } else if (rest.starts_with('[') && rest.ends_with(']')) {
      takes = style.bracket_takes_next ? Takes::kNext : Takes::kOptional;
    } else if (!rest.empty()) {
      takes = Takes::kJoined;
    } else if (starts(" ") && at + 1 < line.size() && line[at + 1] != ' ' && line[at + 1] != '-' &&
               !starts(" or ")) {
      // One word after one space is a value when a gap, a separator or the
      // line's end follows it; otherwise the description begins.
      std::size_t word_end = line.find(' ', at + 1);
      std::string_view after = word_end == std::string_view::npos ? "" : line.substr(word_end);
      if (after.empty() || after.starts_with("  ") || after.starts_with(" :") ||
          after.starts_with(" or -")) {
        takes = Takes::kNext;
        at = word_end == std::string_view::npos ? line.size() : word_end;
      }
    }
    if (!name.empty()) {
      group.push_back({name, takes});
    } else if (letters.size() == 1 || takes != Takes::kNothing) {
      for (char letter : letters) group.push_back({std::string{'-', letter}, takes});
    } else {
      // A cluster of flags, such as bash's "-ilrsD".
      for (char letter : letters) options.push_back({std::string{'-', letter}, takes});
    }
    if (starts(", -")) {
      at += 2;
    } else if (starts(" or -")) {
      at += 4;
    } else {
      break;
    }
  }
  // "-c, --command=COMMAND": the short names share the long one's value.
  if (!group.empty() && group.back().option.starts_with("--")) {
    for (HelpOption& option : group) {
      if (option.takes == Takes::kNothing) option.takes = group.back().takes;
    }
  }
  options.insert(options.end(), group.begin(), group.end());
}

std::vector<HelpOption> ReadHelp(std::string_view text, const HelpStyle& style) {
  std::vector<HelpOption> options;
  bool equals_only = false;
  text.remove_prefix(text.find('\n') + 1);  // the line naming the version
  // A manual's words on an option whose value is the next argument.
  static const std::regex prose("`(--[a-z-]+)' +followed +\\(in +a +separate +word\\)");
  std::string whole(text);
  for (std::sregex_iterator it(whole.begin(), whole.end(), prose), end; it != end; ++it) {
    options.push_back({(*it)[1], Takes::kNext});
  }
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::string expanded;
    for (char c : line) {
      if (c == '\t') {
        expanded.append(8 - expanded.size() % 8, ' ');
      } else {
        expanded += c;
      }
    }
    if (!style.equals_only_after.empty() && expanded.starts_with(style.equals_only_after)) {
      equals_only = true;
    }
    if (!style.synopsis) {
      ReadHelpLine(expanded, style, equals_only, options);
      continue;
    }
    for (std::size_t at = expanded.find_first_of("[?"); at != std::string::npos;
         at = expanded.find_first_of("[?", at + 1)) {
      if (expanded.compare(at + 1, 1, "-") != 0) continue;
      std::size_t close = expanded.find_first_of("]?", at + 1);
      std::string group = expanded.substr(at + 1, close - at - 1);
      if (group.starts_with("-+")) group.erase(1, 1);  // mksh's "[-+o option]"
      ReadHelpLine(group, style, false, options);
    }
  }
  // A list may leave a value unsaid (bash --help names its long options
  // bare) but never adds one: where another part of the text gives the
  // option a value, that part holds.
  std::erase_if(options, [&](const HelpOption& bare) {
    return bare.takes == Takes::kNothing && std::ranges::any_of(options, [&](const HelpOption& o) {
             return o.option == bare.option && o.takes != Takes::kNothing;
           });
  });
  return options;
}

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

struct HelpFixture {
  std::string interpreter;  // as the table names it
  const char* file;         // under programs/data/interpreters/
  HelpStyle style = {};
  // Options that the table keeps and the saved text does not list: other
  // versions' or undocumented ones.
  std::string_view unlisted = "";
};

const HelpFixture kHelpFixtures[] = {
    // sh is bash on some systems and dash on others.
    {"sh", "bash"},
    {"sh", "dash", {.synopsis = true}},
    {"bash", "bash"},
    {"dash", "dash", {.synopsis = true}},
    {"zsh", "zsh"},
    // -R and -T are older ksh93's.
    {"ksh", "ksh", {.bracket_takes_next = true}, "-R -T"},
    {"mksh", "mksh", {.synopsis = true}},
    {"fish", "fish"},
    {"python", "python"},
    {"perl", "perl", {.joined_letters = true}},
    {"ruby",
     "ruby",
     {.joined_letters = true, .equals_only_after = "MJIT options"},
     "-K -T --crash-report --parser"},
    {"node", "node", {}, "--experimental-specifier-resolution --security-revert"},
    {"nodejs", "node", {}, "--experimental-specifier-resolution --security-revert"},
    {"lua", "lua"},
    {"php", "php"},
    {"tclsh", "tclsh", {.words = true, .synopsis = true}},
};

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t space = std::min(text.find(' ', at), text.size());
    if (space > at) words.emplace_back(text.substr(at, space - at));
    at = space + 1;
  }
  return words;
}

// Whether the table lists `option` among `letters` (a short option) or
// `words` (any other).
bool Listed(const std::string& option, std::string_view letters, std::string_view words) {
  if (option.size() == 2) return letters.find(option[1]) != std::string_view::npos;
  return std::ranges::count(SplitWords(words), option) > 0;
}

// The table and ProgramName read every option of a saved option list as the
// interpreter does, so that the script they name is the one it runs.
TEST(Interpreters, ReadTheOptionsAsTheirSavedHelpTextsList) {
  std::map<std::string, std::vector<HelpOption>> listed;  // by interpreter
  for (const HelpFixture& fixture : kHelpFixtures) {
    SCOPED_TRACE(fixture.file);
    const Interpreter* interpreter = InterpreterNamed(fixture.interpreter);
    ASSERT_NE(interpreter, nullptr) << fixture.interpreter;
    std::vector<HelpOption> options =
        ReadHelp(TestData("programs/data/interpreters/"s + fixture.file + ".txt"), fixture.style);
    EXPECT_FALSE(options.empty()) << "the saved text no longer reads as an option list";
    for (const HelpOption& help : options) {
      SCOPED_TRACE(fixture.interpreter + " " + help.option);
      const std::string& name = fixture.interpreter;
      bool text = Listed(help.option, interpreter->texts, interpreter->text_words);
      bool script = Listed(help.option, interpreter->scripts, interpreter->script_words);
      bool attached = Listed(help.option, interpreter->attached, "");
      std::string block = name + '\0' + help.option + "\0a.x\0b.y\0"s;
      std::string_view named = ProgramName(name, block);
      switch (help.takes) {
        case Takes::kNothing:
        case Takes::kOptional:
          EXPECT_NE(named, "b.y") << "takes no value after it, yet its next argument is skipped";
          break;
        case Takes::kNext:
          EXPECT_EQ(named, text ? name : script ? "a.x" : "b.y") << "takes the next argument";
          break;
        case Takes::kJoined:
          EXPECT_EQ(named, text                 ? name
                           : script || attached ? "a.x"
                                                : "b.y")
              << "takes a value: in the table as a value, attached, a text or a script";
          break;
      }
    }
    std::vector<HelpOption>& all = listed[fixture.interpreter];
    all.insert(all.end(), options.begin(), options.end());
  }

  // Every option that the table gives a value is listed so.
  for (const auto& [name, options] : listed) {
    const Interpreter* interpreter = InterpreterNamed(name);
    std::string_view unlisted;
    for (const HelpFixture& fixture : kHelpFixtures) {
      if (fixture.interpreter == name && !fixture.unlisted.empty()) unlisted = fixture.unlisted;
    }
    auto expect = [&](std::string_view letters, std::string_view words,
                      std::initializer_list<Takes> kinds, const char* as) {
      std::vector<std::string> table = SplitWords(words);
      for (char letter : letters) table.push_back(std::string{'-', letter});
      for (const std::string& option : table) {
        if (option.ends_with('*') || std::ranges::count(SplitWords(unlisted), option) > 0) continue;
        bool found = std::ranges::any_of(options, [&](const HelpOption& help) {
          return help.option == option && std::ranges::count(kinds, help.takes) > 0;
        });
        EXPECT_TRUE(found) << name << " " << option << " is in the table " << as
                           << ", and its saved help text does not list it so";
      }
    };
    expect(interpreter->values, interpreter->value_words, {Takes::kNext, Takes::kJoined},
           "as taking a value");
    expect(interpreter->scripts, interpreter->script_words, {Takes::kNext, Takes::kJoined},
           "as naming the script");
    expect(interpreter->attached, "", {Takes::kOptional, Takes::kJoined},
           "as taking a value in its own argument");
    expect(interpreter->numbered, "", {Takes::kOptional}, "as taking digits in its own argument");
  }
}

}  // namespace
