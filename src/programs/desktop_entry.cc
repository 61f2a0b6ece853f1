#include "programs/desktop_entry.h"

#include <array>

#include "programs/interpreters.h"

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

bool IsNameCharacter(char c, bool first) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (!first && c >= '0' && c <= '9');
}

// NAME=VALUE, as env and the shell take it for a setting rather than a
// program.
bool IsSetting(std::string_view word) {
  std::size_t equals = word.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  for (std::size_t i = 0; i < equals; ++i) {
    if (!IsNameCharacter(word[i], i == 0)) return false;
  }
  return true;
}

constexpr std::string_view kOperators = ";&|<>()\n";

// One word of a shell's command text from `i`, its quotes undone; `i` ends
// at the blank or operator after it.
std::string ReadShellWord(std::string_view text, std::size_t& i) {
  std::string word;
  while (i < text.size() && text[i] != ' ' && text[i] != '\t' &&
         kOperators.find(text[i]) == std::string_view::npos) {
    char c = text[i++];
    if (c == '\'') {
      while (i < text.size() && text[i] != '\'') word += text[i++];
      ++i;
    } else if (c == '"') {
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size() &&
            std::string_view("$`\"\\\n").find(text[i + 1]) != std::string_view::npos) {
          ++i;
        }
        word += text[i++];
      }
      ++i;
    } else if (c == '\\' && i < text.size()) {
      word += text[i++];
    } else {
      word += c;
    }
  }
  return word;
}

// The words of the simple command at `i`, up to an operator, a comment or
// the end; `i` ends past the operators after it.
std::vector<std::string> ReadSimpleCommand(std::string_view text, std::size_t& i) {
  std::vector<std::string> words;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size() || kOperators.find(text[i]) != std::string_view::npos) break;
    if (text[i] == '#') {
      i = text.find('\n', i);
      if (i == std::string_view::npos) i = text.size();
      break;
    }
    words.push_back(ReadShellWord(text, i));
  }
  while (i < text.size() && kOperators.find(text[i]) != std::string_view::npos) ++i;
  return words;
}

// Where the program's word is in a simple command: past the settings before
// it and an exec with its options.
std::size_t ProgramWordAt(const std::vector<std::string>& words) {
  std::size_t first = 0;
  while (first < words.size() && IsSetting(words[first])) ++first;
  // exec replaces the shell with the program, whose file stays the same
  // whatever -a names it.
  if (first < words.size() && words[first] == "exec") {
    ++first;
    while (first < words.size() && words[first].starts_with('-')) {
      if (words[first] == "-a" && first + 1 < words.size()) ++first;
      ++first;
    }
  }
  return first;
}

// The words of the first command of a shell's command text that runs a
// program, its quotes undone: a `cd` or `export` before it, or settings
// alone, are passed over. Expansions stay as they are written: a
// "$HOME/bin/game" still ends in the program's file name.
std::vector<std::string> FirstCommandWords(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::vector<std::string> words = ReadSimpleCommand(text, i);
    std::size_t first = ProgramWordAt(words);
    if (first == words.size() || words[first] == "cd" || words[first] == "export") continue;
    words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(first));
    return words;
  }
  return {};
}

std::vector<std::string> SplitAtBlanks(std::string_view text) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t begin = text.find_first_not_of(kBlanks, at);
    if (begin == std::string_view::npos) break;
    std::size_t end = std::min(text.find_first_of(kBlanks, begin), text.size());
    words.emplace_back(text.substr(begin, end - begin));
    at = end;
  }
  return words;
}

// env's own options before the command: settings, and -S's words.
std::vector<std::string> PastEnv(const std::vector<std::string>& arguments) {
  std::size_t i = 1;
  std::vector<std::string> split;
  while (i < arguments.size()) {
    std::string_view word = arguments[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word == "-u" || word == "--unset" || word == "-C" || word == "--chdir") {
      i += 2;
      continue;
    }
    if (word == "-S" || word == "--split-string" || word.starts_with("--split-string=") ||
        (word.starts_with("-S") && !word.starts_with("--"))) {
      std::string_view text;
      if (word == "-S" || word == "--split-string") {
        if (i + 1 < arguments.size()) text = arguments[i + 1];
        i += 2;
      } else {
        text = word.starts_with("-S") ? word.substr(2) : word.substr(word.find('=') + 1);
        ++i;
      }
      split = SplitAtBlanks(text);
      break;
    }
    if (!word.starts_with('-')) break;
    ++i;
  }
  std::vector<std::string> command = std::move(split);
  command.insert(command.end(),
                 arguments.begin() + static_cast<std::ptrdiff_t>(std::min(i, arguments.size())),
                 arguments.end());
  std::size_t first = 0;
  while (first < command.size() && IsSetting(command[first])) ++first;
  command.erase(command.begin(), command.begin() + static_cast<std::ptrdiff_t>(first));
  return command;
}

// The command text of a shell started with -c, or nothing.
const std::string* ShellCommandText(const std::vector<std::string>& arguments) {
  bool command_text = false;
  std::size_t i = 1;
  for (; i < arguments.size(); ++i) {
    std::string_view word = arguments[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word.starts_with("--")) continue;
    if (word.size() < 2 || (word[0] != '-' && word[0] != '+')) break;
    if (word.find('c') != std::string_view::npos) command_text = true;
    // -o and -O take the option's name from the next word.
    if (word.back() == 'o' || word.back() == 'O') ++i;
  }
  return command_text && i < arguments.size() ? &arguments[i] : nullptr;
}

// A Flatpak application runs in a sandbox under a program that only its
// --command option names; without one, its own metadata would have to say.
std::vector<std::string> PastFlatpak(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments[1] != "run") return arguments;
  for (std::size_t i = 2; i < arguments.size() && arguments[i].starts_with('-'); ++i) {
    std::string_view word = arguments[i];
    if (word.starts_with("--command=")) return {std::string(word.substr(10))};
  }
  return {};
}

}  // namespace

std::vector<std::string> UnwrappedCommand(std::vector<std::string> arguments) {
  // Bounded, as each launcher may start another.
  for (int depth = 0; depth < 8 && !arguments.empty(); ++depth) {
    std::string_view program = FileNameOf(arguments.front());
    if (program == "env") {
      arguments = PastEnv(arguments);
    } else if (program == "flatpak") {
      arguments = PastFlatpak(arguments);
      break;
    } else if (const std::string* text = IsShell(program) ? ShellCommandText(arguments) : nullptr) {
      arguments = FirstCommandWords(*text);
    } else {
      break;
    }
  }
  return arguments;
}

std::string_view FileNameOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
