#include "platform/program_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"
#include "watch/task_services.h"

namespace {

constexpr std::array<std::string_view, 4> kWineLoaders = {"wine", "wine64", "wine-preloader",
                                                          "wine64-preloader"};

// How an interpreter's command line says where its program comes from.
// Options are read the way the interpreter's own parser reads them, so far
// as it matters for finding the script:
// - `text_letters`: a short option, alone or in a cluster such as "-ec",
//   that gives the program text on the command line, or a module to run;
// - `value_letters`: a short option that takes the rest of its cluster as
//   its value or, when nothing follows it there, the next argument;
// - `text_words` and `value_words`: the same for long options, as words
//   separated by spaces. A text word may carry its value after "=".
struct Interpreter {
  std::string_view name;
  std::string_view text_letters;
  std::string_view value_letters = "";
  std::string_view text_words = "";
  std::string_view value_words = "";
};

// Java is missing on purpose: its launchers differ too much to name the
// program reliably.
constexpr std::array<Interpreter, 14> kInterpreters = {{
    {"sh", "cs", "oO"},
    {"bash", "cs", "oO", "", "--rcfile --init-file"},
    {"dash", "cs", "oO"},
    {"zsh", "cs", "oO"},
    {"ksh", "cs", "oO"},
    {"fish", "c", "C", "--command", "--init-command"},
    {"python", "cm", "WX"},
    {"perl", "eE"},
    {"ruby", "e", "CEIXr"},
    {"node", "ep", "r", "--eval --print", "--require --import"},
    {"nodejs", "ep", "r", "--eval --print", "--require --import"},
    // Lua runs its script after any "-e" text, so "-e" only takes a value.
    {"lua", "", "el"},
    {"php", "r", "cd"},
    {"tclsh", "", "", "", "-encoding"},
}};

// Windows file names ignore letter case: "GAME.EXE" is a program too.
bool EndsWithExe(std::string_view argument) {
  constexpr std::string_view kExe = ".exe";
  if (argument.size() < kExe.size()) return false;
  argument.remove_prefix(argument.size() - kExe.size());
  for (std::size_t i = 0; i < kExe.size(); ++i) {
    char c = argument[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kExe[i]) return false;
  }
  return true;
}

// "python3.11" and "python3" are "python"; "lua5.4" is "lua".
std::string_view WithoutVersion(std::string_view name) {
  std::size_t end = name.find_last_not_of("0123456789.");
  return end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
}

const Interpreter* InterpreterNamed(std::string_view executable) {
  std::string_view name = WithoutVersion(executable);
  for (const Interpreter& interpreter : kInterpreters) {
    if (interpreter.name == name) return &interpreter;
  }
  return nullptr;
}

bool HasWord(std::string_view words, std::string_view word) {
  for (std::size_t at = 0; at < words.size();) {
    std::size_t space = words.find(' ', at);
    if (space == std::string_view::npos) space = words.size();
    if (words.substr(at, space - at) == word) return true;
    at = space + 1;
  }
  return false;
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

enum class Option { kPlain, kText, kTakesNext };

Option ReadOption(const Interpreter& interpreter, std::string_view argument) {
  if (argument.starts_with("--")) {
    std::string_view word = argument.substr(0, argument.find('='));
    if (HasWord(interpreter.text_words, word)) return Option::kText;
    if (HasWord(interpreter.value_words, argument)) return Option::kTakesNext;
    return Option::kPlain;
  }
  if (HasWord(interpreter.value_words, argument)) return Option::kTakesNext;
  for (std::size_t i = 1; i < argument.size(); ++i) {
    char letter = argument[i];
    if (interpreter.text_letters.find(letter) != std::string_view::npos) return Option::kText;
    if (interpreter.value_letters.find(letter) != std::string_view::npos) {
      return i + 1 == argument.size() ? Option::kTakesNext : Option::kPlain;
    }
  }
  return Option::kPlain;
}

// The script's path, or nothing when the program text is not in a file.
std::string_view ScriptOf(const Interpreter& interpreter, Arguments arguments) {
  std::string_view argument;
  if (!arguments.Next(argument)) return {};  // argv[0], which names the interpreter
  bool options_ended = false;
  while (arguments.Next(argument)) {
    if (options_ended || !argument.starts_with('-')) return argument;
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    switch (ReadOption(interpreter, argument)) {
      case Option::kText:
        return {};
      case Option::kTakesNext:
        if (!arguments.Next(argument)) return {};
        break;
      case Option::kPlain:
        break;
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

std::string_view ReadArguments(int dir, const char* path, char (&buffer)[kArgumentBufferSize]) {
  UniqueFd file(openat(dir, path, O_RDONLY | O_CLOEXEC));
  ssize_t size = file.valid() ? read(file.get(), buffer, sizeof buffer) : -1;
  if (size < 0) {
    // ENOENT: no such process. ESRCH: it went between the open and the read.
    if (errno == ENOENT || errno == ESRCH) return {};
    throw TaskError(std::strerror(errno));
  }
  if (size == 0) return {};
  std::string_view block(buffer, static_cast<std::size_t>(size));
  // A full buffer may have cut the block inside an argument, and a cut
  // script path would name the wrong program: keep only whole arguments
  // (none if there is no zero, as npos + 1 is 0).
  if (block.size() == sizeof buffer) block = block.substr(0, block.rfind('\0') + 1);
  return block;
}
