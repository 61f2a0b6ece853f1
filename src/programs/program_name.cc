#include "programs/program_name.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "programs/interpreters.h"
#include "text/ascii.h"

namespace {

constexpr std::array<std::string_view, 4> kWineLoaders = {"wine", "wine64", "wine-preloader",
                                                          "wine64-preloader"};

// Windows file names ignore letter case: "GAME.EXE" is a program too.
bool EndsWithExe(std::string_view argument) {
  constexpr std::string_view kExe = ".exe";
  return argument.size() >= kExe.size() &&
         EqualIgnoringAsciiCase(argument.substr(argument.size() - kExe.size()), kExe);
}

// Whether `words` lists `word`, itself or by a word ending in "*" that it
// begins with.
bool HasWord(std::string_view words, std::string_view word) {
  for (std::size_t at = 0; at < words.size();) {
    std::size_t space = words.find(' ', at);
    if (space == std::string_view::npos) space = words.size();
    std::string_view listed = words.substr(at, space - at);
    if (listed == word) return true;
    if (listed.ends_with('*')) {
      listed.remove_suffix(1);
      if (word.size() > listed.size() && word.starts_with(listed)) return true;
    }
    at = space + 1;
  }
  return false;
}

bool HasLetter(std::string_view letters, char letter) {
  return letters.find(letter) != std::string_view::npos;
}

std::string_view AfterLast(std::string_view path, std::string_view separators) {
  std::size_t at = path.find_last_of(separators);
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

// Hands out the arguments of a block one by one; the last may lack its zero.
class Arguments {
 public:
  explicit Arguments(std::string_view block) : rest_(block) {}
  bool Next(std::string_view& argument) {
    if (rest_.empty()) return false;
    std::size_t end = rest_.find('\0');
    argument = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return true;
  }

 private:
  std::string_view rest_;
};

// What one option argument means for finding the script.
struct Option {
  enum Kind {
    kKnown,       // listed, with any value it takes inside the argument
    kTakesNext,   // listed, and the next argument is its value
    kText,        // the program is not in a script file
    kScriptNext,  // the next argument is the script
    kScript,      // `script`, inside the argument, is the script
    kUnknown,     // not listed: what follows cannot be told
  };
  Kind kind;
  std::string_view script = {};
};

// A long option, or a word option such as tclsh's "-encoding".
Option ReadWord(const Interpreter& interpreter, std::string_view argument) {
  std::size_t equals = argument.find('=');
  std::string_view word = argument.substr(0, equals);
  bool has_value = equals != std::string_view::npos;
  if (HasWord(interpreter.text_words, word)) return {Option::kText};
  if (HasWord(interpreter.script_words, word)) {
    return has_value ? Option{Option::kScript, argument.substr(equals + 1)}
                     : Option{Option::kScriptNext};
  }
  // Before the flags, some of which stand for whole families of words.
  if (HasWord(interpreter.value_words, word)) {
    return {has_value ? Option::kKnown : Option::kTakesNext};
  }
  if (HasWord(interpreter.flag_words, word)) return {Option::kKnown};
  return {Option::kUnknown};
}

// A cluster of short options after its "-" or "+".
Option ReadLetters(const Interpreter& interpreter, std::string_view argument) {
  for (std::size_t i = 1; i < argument.size(); ++i) {
    char letter = argument[i];
    std::string_view rest = argument.substr(i + 1);
    if (HasLetter(interpreter.texts, letter)) return {Option::kText};
    if (HasLetter(interpreter.scripts, letter)) {
      return rest.empty() ? Option{Option::kScriptNext} : Option{Option::kScript, rest};
    }
    if (HasLetter(interpreter.values, letter)) {
      return {rest.empty() ? Option::kTakesNext : Option::kKnown};
    }
    if (HasLetter(interpreter.attached, letter)) return {Option::kKnown};
    if (HasLetter(interpreter.numbered, letter)) {
      bool hex = rest.starts_with('x') || rest.starts_with('X');
      std::string_view digits = hex ? "0123456789abcdefABCDEF" : "01234567";
      std::size_t end = rest.find_first_not_of(digits, hex ? 1 : 0);
      i += end == std::string_view::npos ? rest.size() : end;
      continue;
    }
    if (!HasLetter(interpreter.flags, letter)) return {Option::kUnknown};
  }
  return {Option::kKnown};
}

// The script's path, or nothing when the program text is not in a file or
// an option before it is not known.
std::string_view ScriptOf(const Interpreter& interpreter, Arguments arguments) {
  std::string_view argument;
  if (!arguments.Next(argument)) return {};  // argv[0], which names the interpreter
  while (arguments.Next(argument)) {
    bool dash = argument.starts_with('-');
    bool plus = interpreter.posix_options && argument.starts_with('+') && argument.size() > 1;
    if (!dash && !plus) return argument;
    if (argument == "--" || (argument == "-" && interpreter.posix_options)) {
      return arguments.Next(argument) ? argument : std::string_view();
    }
    if (argument == "-") return {};  // the program comes from standard input
    // One dash may begin a word too, as in tclsh's "-encoding".
    Option option = ReadWord(interpreter, argument);
    if (option.kind == Option::kUnknown && !argument.starts_with("--")) {
      option = ReadLetters(interpreter, argument);
    }
    switch (option.kind) {
      case Option::kKnown:
        break;
      case Option::kTakesNext:
        if (!arguments.Next(argument)) return {};
        break;
      case Option::kScriptNext:
        return arguments.Next(argument) ? argument : std::string_view();
      case Option::kScript:
        return option.script;
      case Option::kText:
      case Option::kUnknown:
        return {};
    }
  }
  return {};
}

}  // namespace

bool IsWineLoader(std::string_view executable) {
  for (std::string_view loader : kWineLoaders) {
    if (loader == executable) return true;
  }
  return false;
}

bool NamedByArguments(std::string_view executable) {
  return IsWineLoader(executable) || InterpreterNamed(executable) != nullptr;
}

std::string_view ProgramName(std::string_view executable, std::string_view arguments) {
  std::string_view name;
  if (IsWineLoader(executable)) {
    std::string_view first;
    Arguments(arguments).Next(first);
    if (EndsWithExe(first)) name = AfterLast(first, "\\/");
  } else if (const Interpreter* interpreter = InterpreterNamed(executable)) {
    name = AfterLast(ScriptOf(*interpreter, Arguments(arguments)), "/");
  }
  return name.empty() ? executable : name;
}
