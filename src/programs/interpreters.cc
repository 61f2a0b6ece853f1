#include "programs/interpreters.h"

#include <array>

namespace {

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

// Kept here as no library has them; interpreters_test checks them against saved help texts.
// Java is missing on purpose: its launchers differ too much to name the
// program reliably.
constexpr std::array<Interpreter, 15> kInterpreters = {{
    // The shells take the letters of their `set` as options too.
    {.name = "sh",
     .flags = "abCefhiklmnprtuvxBDEHIPTVq",
     .values = "oO",
     .texts = "cs",
     .flag_words = kBashWords,
     .value_words = "--rcfile --init-file",
     .posix_options = true,
     .shell = true},
    {.name = "bash",
     .flags = "abefhiklmnprtuvxBCDEHPT",
     .values = "oO",
     .texts = "cs",
     .flag_words = kBashWords,
     .value_words = "--rcfile --init-file",
     .posix_options = true,
     .shell = true},
    {.name = "dash",
     .flags = "aCefnuvxIimqVEbpl",
     .values = "o",
     .texts = "cs",
     .posix_options = true,
     .shell = true},
    // Every letter and digit but these names one of zsh's options.
    {.name = "zsh",
     .flags = "0123456789abdefghijklmnpqrtuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ",
     .values = "o",
     .texts = "cs",
     .flag_words = "--help --version --login --interactive --no-rcs --no-globalrcs --no-*",
     .value_words = "--emulate",
     .posix_options = true,
     .shell = true},
    {.name = "ksh",
     .flags = "abefhiklmnpruvxBCEGHP",
     .values = "oRT",
     .texts = "cs",
     .posix_options = true,
     .shell = true},
    {.name = "mksh",
     .flags = "abCefhiklmnprUuvXx",
     .values = "oT",
     .texts = "cs",
     .posix_options = true,
     .shell = true},
    {.name = "fish",
     .flags = "hilnNPv",
     .values = "Cdfop",
     .texts = "c",
     .flag_words = "--help --interactive --login --no-config --no-execute --print-debug-categories "
                   "--print-rusage-self --private --version",
     .value_words = "--debug --debug-output --features --init-command --profile "
                    "--profile-startup",
     .text_words = "--command",
     .shell = true},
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
    // Ruby's -F, unlike -C, never takes the next argument.
    {.name = "ruby",
     .flags = "acdhlnpsSUvwy",
     .values = "CEIr",
     .attached = "FiKTWx",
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
    // -b and -T are for its CGI build, whose manual it shares.
    {.name = "php",
     .flags = "aCehHilmnqsvw",
     .values = "bcdtTz",
     .texts = "rBRES",
     .scripts = "fF",
     .flag_words = "--interactive --no-php-ini --help --info --syntax-check --modules --hide-args "
                   "--syntax-highlight --highlight --strip --version --ini",
     .value_words = "--bindpath --php-ini --define --docroot --timing --zend-extension",
     .text_words = "--run --process-begin --process-code --process-end --server --rfunction "
                   "--rclass --rextension --rzendextension --rextinfo --rf --rc --re --rz --ri",
     .script_words = "--file --process-file"},
    {.name = "tclsh", .value_words = "-encoding"},
}};

std::string_view WithoutVersion(std::string_view name) {
  std::size_t end = name.find_last_not_of("0123456789.");
  return end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
}

}  // namespace

const Interpreter* InterpreterNamed(std::string_view executable) {
  std::string_view name = WithoutVersion(executable);
  for (const Interpreter& interpreter : kInterpreters) {
    if (interpreter.name == name) return &interpreter;
  }
  return nullptr;
}

bool IsShell(std::string_view executable) {
  const Interpreter* interpreter = InterpreterNamed(executable);
  return interpreter != nullptr && interpreter->shell;
}
