#include "programs/desktop_entry.h"

#include <array>

#include "programs/interpreters.h"

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trimmed(std::string_view text) {
  std::size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(kBlanks);
  return text.substr(begin, end - begin + 1);
}

// The escapes a desktop entry's string values may hold.
std::string Unescaped(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c != '\\' || i + 1 == value.size()) {
      text += c;
      continue;
    }
    switch (char next = value[++i]) {
      case 's':
        text += ' ';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case '\\':
        text += '\\';
        break;
      default:
        text += '\\';
        text += next;
    }
  }
  return text;
}

// Name[...] variants of `locale`, best first: lang_COUNTRY@MODIFIER,
// lang_COUNTRY, lang@MODIFIER, lang. The encoding plays no part.
std::vector<std::string> LocaleVariants(std::string_view locale) {
  std::string_view modifier;
  if (std::size_t at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at);
    locale = locale.substr(0, at);
  }
  locale = locale.substr(0, locale.find('.'));
  std::string_view lang = locale.substr(0, locale.find('_'));
  std::vector<std::string> variants;
  if (lang.empty() || locale == "C" || locale == "POSIX") return variants;
  bool country = lang.size() < locale.size();
  if (country && !modifier.empty()) variants.push_back(std::string(locale) + std::string(modifier));
  if (country) variants.emplace_back(locale);
  if (!modifier.empty()) variants.push_back(std::string(lang) + std::string(modifier));
  variants.emplace_back(lang);
  return variants;
}

bool IsTrue(std::string_view value) { return value == "true"; }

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

DesktopEntry ParseDesktopEntry(std::string_view text, std::string_view locale) {
  DesktopEntry entry;
  std::vector<std::string> variants = LocaleVariants(locale);
  std::size_t best_name = variants.size() + 1;  // nothing found yet
  bool in_entry = false;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = Trimmed(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    std::size_t equals = line.find('=');
    if (!in_entry || equals == std::string_view::npos) continue;
    std::string_view key = Trimmed(line.substr(0, equals));
    std::string_view value = Trimmed(line.substr(equals + 1));
    if (key == "Name" || (key.starts_with("Name[") && key.ends_with(']'))) {
      std::size_t rank = variants.size();
      if (key != "Name") {
        std::string_view variant = key.substr(5, key.size() - 6);
        rank = best_name;
        for (std::size_t i = 0; i < variants.size(); ++i) {
          if (variants[i] == variant) rank = i;
        }
      }
      if (rank < best_name) {
        best_name = rank;
        entry.name = Unescaped(value);
      }
    } else if (key == "Icon") {
      entry.icon = Unescaped(value);
    } else if (key == "Exec") {
      entry.exec = Unescaped(value);
    } else if (key == "TryExec") {
      entry.try_exec = Unescaped(value);
    } else if (key == "StartupWMClass") {
      entry.wm_class = Unescaped(value);
    } else if (key == "Type") {
      entry.application = value == "Application";
    } else if (key == "Hidden") {
      entry.hidden = IsTrue(value);
    } else if (key == "NoDisplay") {
      entry.no_display = IsTrue(value);
    }
  }
  return entry;
}

std::vector<std::string> ExecArguments(std::string_view exec) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (true) {
    while (i < exec.size() && kBlanks.find(exec[i]) != std::string_view::npos) ++i;
    if (i == exec.size()) break;
    std::string word;
    bool quoted = false;
    bool only_field_codes = true;
    while (i < exec.size() && kBlanks.find(exec[i]) == std::string_view::npos) {
      char c = exec[i++];
      if (c == '"') {
        quoted = true;
        bool closed = false;
        while (i < exec.size()) {
          char q = exec[i++];
          if (q == '"') {
            closed = true;
            break;
          }
          if (q == '\\' && i < exec.size() &&
              std::string_view("\"`$\\").find(exec[i]) != std::string_view::npos) {
            q = exec[i++];
          } else if (q == '%' && i < exec.size()) {
            // Launchers expand field codes before they undo the quoting, so
            // "%%" is one "%" inside quotes too.
            if (exec[i++] != '%') continue;
          }
          word += q;
        }
        if (!closed) return {};
      } else if (c == '%' && i < exec.size()) {
        char code = exec[i++];
        if (code == '%') {
          word += '%';
          only_field_codes = false;
        }
      } else {
        word += c;
        only_field_codes = false;
      }
    }
    // A field code standing alone stands for arguments that a menu passes;
    // launched without any, it leaves no word behind.
    if (quoted || !only_field_codes) arguments.push_back(std::move(word));
  }
  if (!arguments.empty() && arguments.front().empty()) return {};
  return arguments;
}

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
