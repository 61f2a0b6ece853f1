#include "programs/program_name.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::array<std::string_view, 4> kWineLoaders = {"wine", "wine64", "wine-preloader",
                                                          "wine64-preloader"};

// How an interpreter's command line says where its program comes from, as
// its own manual lists its options. A script is named only when every
// option before it is listed here: an option that is not might take the
// next argument as its value, and a value named like the target would name
// the wrong process.
// - Short options are letters, alone or in a cluster such as "-ec":
//   `flags` take no value; `values` take the rest of the cluster or, when
//   nothing follows there, the next argument; `attached` take the rest of
//   the cluster, which may be empty, and never the next argument;
//   `numbered` take the octal digits that follow, or "x" and hex digits;
//   `texts` give the program text on the command line, a module to run or
//   standard input, so there is no script file; `scripts` take the script
//   as their value, as `values` do.
// - Long options are words separated by spaces, each with its dashes, of
//   the kinds above but `attached` and `numbered`; a word ending in "*"
//   stands for every option that begins with it. Any of them may carry its
//   value after "=".
// - `shell`: "+" begins options as "-" does, and "-" alone ends them, as
//   "--" does everywhere. Elsewhere "-" alone means standard input.
struct Interpreter {
  std::string_view name;
  std::string_view flags = "";
  std::string_view values = "";
  std::string_view attached = "";
  std::string_view numbered = "";
  std::string_view texts = "";
  std::string_view scripts = "";
  std::string_view flag_words = "";
  std::string_view value_words = "";
  std::string_view text_words = "";
  std::string_view script_words = "";
  bool shell = false;
};

constexpr std::string_view kBashWords =
    "--debugger --dump-po-strings --dump-strings --help --login --noediting --noprofile --norc "
    "--posix --pretty-print --restricted --verbose --version";
// V8's own options among these take a value only after "=".
constexpr std::string_view kNodeFlagWords =
    "--abort-on-uncaught-exception --allow-addons --allow-child-process --allow-wasi "
    "--allow-worker --build-snapshot --check --completion-bash --cpu-prof "
    "--disable-wasm-trap-handler --disallow-code-generation-from-strings "
    "--enable-etw-stack-walking --enable-fips --enable-network-family-autoselection "
    "--enable-source-maps --experimental-* --expose-gc --force-context-aware --force-fips "
    "--force-node-api-uncaught-exceptions-policy --frozen-intrinsics --harmony* --heap-prof "
    "--help --huge-max-old-generation-size --insecure-http-parser --inspect --inspect-brk "
    "--inspect-wait --interactive --interpreted-frames-native-stack --jitless "
    "--max-old-space-size --max-semi-space-size --no-* "
    "--node-memory-debug --openssl-legacy-provider --openssl-shared-config "
    "--pending-deprecation --preserve-symlinks --preserve-symlinks-main --prof --prof-process "
    "--report-compact --report-exclude-network --report-on-fatalerror --report-on-signal "
    "--report-uncaught-exception --stack-size --stack-trace-limit --test --test-force-exit "
    "--test-only --throw-deprecation "
    "--tls-max-v1.2 --tls-max-v1.3 --tls-min-v1.0 --tls-min-v1.1 --tls-min-v1.2 --tls-min-v1.3 "
    "--trace-* --use-bundled-ca --use-openssl-ca --v8-options --version --watch "
    "--watch-preserve-output --zero-fill-buffers";
// Looked at before the flags, whose "--experimental-*" and "--trace-*"
// cover some of these.
constexpr std::string_view kNodeValueWords =
    "--allow-fs-read --allow-fs-write --build-snapshot-config --conditions --cpu-prof-dir "
    "--cpu-prof-interval --cpu-prof-name --debug-port --diagnostic-dir --disable-proto "
    "--disable-warning --dns-result-order --env-file --env-file-if-exists "
    "--experimental-default-type --experimental-loader --experimental-policy "
    "--experimental-sea-config --experimental-specifier-resolution --heap-prof-dir "
    "--heap-prof-interval --heap-prof-name --heapsnapshot-near-heap-limit --heapsnapshot-signal "
    "--icu-data-dir --import --input-type --inspect-port --inspect-publish-uid --loader "
    "--max-http-header-size "
    "--network-family-autoselection-attempt-timeout --openssl-config --policy-integrity "
    "--redirect-warnings --report-dir --report-directory --report-filename --report-signal "
    "--require --secure-heap --secure-heap-min --security-revert --snapshot-blob "
    "--test-concurrency --test-name-pattern --test-reporter "
    "--test-reporter-destination --test-shard --test-timeout --title --tls-cipher-list "
    "--tls-keylog --trace-event-categories --trace-event-file-pattern --trace-require-module "
    "--unhandled-rejections --use-largepages --v8-pool-size --watch-path";
constexpr Interpreter Renamed(Interpreter interpreter, std::string_view name) {
  interpreter.name = name;
  return interpreter;
}

constexpr Interpreter kNode = {.name = "node",
                               .flags = "chiv",
                               .values = "rC",
                               .texts = "ep",
                               .flag_words = kNodeFlagWords,
                               .value_words = kNodeValueWords,
                               .text_words = "--eval --print"};

// Java is missing on purpose: its launchers differ too much to name the
// program reliably.
constexpr std::array<Interpreter, 14> kInterpreters = {{
    // The shells take the letters of their `set` as options too.
    {.name = "sh",
     .flags = "abCefhiklmnprtuvxBDEHIPTVq",
     .values = "oO",
     .texts = "cs",
     .flag_words = kBashWords,
     .value_words = "--rcfile --init-file",
     .shell = true},
    {.name = "bash",
     .flags = "abefhiklmnprtuvxBCDEHPT",
     .values = "oO",
     .texts = "cs",
     .flag_words = kBashWords,
     .value_words = "--rcfile --init-file",
     .shell = true},
    {.name = "dash", .flags = "aCefnuvxIimqVEbpl", .values = "o", .texts = "cs", .shell = true},
    // Every letter and digit but these names one of zsh's options.
    {.name = "zsh",
     .flags = "0123456789abdefghijklmnpqrtuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
     .values = "o",
     .texts = "cs",
     .flag_words = "--help --version --login --interactive --no-rcs --no-globalrcs --no-*",
     .value_words = "--emulate",
     .shell = true},
    {.name = "ksh",
     .flags = "abefhiklmnpruvxBCEGHP",
     .values = "oRT",
     .texts = "cs",
     .shell = true},
    {.name = "fish",
     .flags = "hilnNPv",
     .values = "Cdfop",
     .texts = "c",
     .flag_words = "--help --interactive --login --no-config --no-execute --print-debug-categories "
                   "--print-rusage-self --private --version",
     .value_words = "--debug --debug-output --features --init-command --profile "
                    "--profile-startup",
     .text_words = "--command"},
    {.name = "python",
     .flags = "bBdEhiIOPqsSuvVx?",
     .values = "WX",
     .texts = "cm",
     .flag_words = "--help --help-all --help-env --help-xoptions --version",
     .value_words = "--check-hash-based-pycs"},
    // Perl takes the next argument only for -I: the others take what their
    // cluster holds, and a lone "-C" or "-x" leaves the next argument to be
    // the script.
    {.name = "perl",
     .flags = "acfhnpsStTuUvwWX",
     .values = "I",
     .attached = "CdDFiMmVx",
     .numbered = "0l",
     .texts = "eE"},
    {.name = "ruby",
     .flags = "acdhlnpsSUvwy",
     .values = "CEFIr",
     .attached = "iKTWx",
     .numbered = "0",
     .texts = "e",
     .flag_words = "--copyright --debug --help --jit --mjit --rjit --verbose --version --yjit "
                   "--yjit-* --yydebug",
     .value_words = "--backtrace-limit --crash-report --disable --dump --enable --encoding "
                    "--external-encoding --internal-encoding --parser"},
    kNode,
    Renamed(kNode, "nodejs"),
    // Lua runs its script after any "-e" text, so "-e" only takes a value.
    {.name = "lua", .flags = "iEvW", .values = "el"},
    // PHP's -f and -F name the script; the others run code or a server.
    {.name = "php",
     .flags = "aCehHilmnqsvw",
     .values = "bcdtz",
     .texts = "rBRES",
     .scripts = "fF",
     .flag_words = "--interactive --no-php-ini --help --info --syntax-check --modules --hide-args "
                   "--syntax-highlight --highlight --strip --version --ini",
     .value_words = "--php-ini --define --docroot --zend-extension",
     .text_words = "--run --process-begin --process-code --process-end --server --rfunction "
                   "--rclass --rextension --rzendextension --rextinfo --rf --rc --re --rz --ri",
     .script_words = "--file --process-file"},
    {.name = "tclsh", .value_words = "-encoding"},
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
    bool plus = interpreter.shell && argument.starts_with('+') && argument.size() > 1;
    if (!dash && !plus) return argument;
    if (argument == "--" || (argument == "-" && interpreter.shell)) {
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
