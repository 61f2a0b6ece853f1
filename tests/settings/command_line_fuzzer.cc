// Feeds arbitrary bytes to the command line and the number conversion.
// The input is split at NUL bytes into the program's arguments; the whole
// input is also read as one number and checked against a plain reference.
// The parameters also go through an autostart file and back, as a launcher
// reads it; the whole input is read as an Exec line, and the arguments
// looked through as wrappers.
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/application_entries.h"
#include "programs/desktop_entry.h"
#include "settings/autostart_entry.h"
#include "settings/command_line.h"
#include "settings/str_to_int.h"
#include "support/launcher_command.h"
#include "watch/watch_state.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

class CountingWindow final : public MessagesOnlyOutputs {
 public:
  int messages = 0;
  void ShowMessage(std::string_view) override { ++messages; }
};

int DigitValue(char c, int base) {
  int value = 99;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// The accepted form, spelled out step by step in 64-bit arithmetic.
std::optional<std::int32_t> Reference(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  int significant = 0;
  for (; i < text.size(); ++i) {
    int digit = DigitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    if (significant > 0 || digit > 0) ++significant;
    if (base == 16 && significant > 8) return std::nullopt;
    if (base == 10 && value > 2147483648LL) return std::nullopt;
    value = value * base + digit;
  }
  if (base == 10) {
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  // Eight hex digits are a 32-bit pattern; the sign negates it modulo 2^32.
  constexpr std::int64_t kWord = 1LL << 32;
  if (negative) value = (kWord - value) % kWord;
  if (value >= kWord / 2) value -= kWord;
  return static_cast<std::int32_t>(value);
}

void CheckConversion(std::string_view text) {
  std::optional<std::int32_t> expected = Reference(text);
  try {
    std::int32_t value = StrToInt(text);
    Check(expected.has_value(), "accepted a text the reference refuses");
    Check(value == *expected, "read a different value than the reference");
  } catch (const ConvertError& error) {
    Check(!expected.has_value(), "refused a text the reference accepts");
    // what() ends at a NUL, which no real argument holds.
    std::string message = "'" + std::string(text) + "' is not a valid integer value";
    Check(error.what() == message.substr(0, message.find('\0')), "conversion error message");
  }
}

void CheckCommandLine(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  std::vector<std::string> params = SplitParameters(static_cast<int>(argv.size()), argv.data());
  for (const std::string& param : params) {
    Check(!param.empty(), "an empty parameter");
    for (char c : param) {
      auto code = static_cast<unsigned char>(c);
      Check(code == 0 || code > 32, "a separator inside a parameter");
    }
  }

  WatchSettings settings;
  WatchState state;
  CountingWindow window;
  InitWatchSettings(settings, state);
  try {
    if (ParseCommandLine(params, settings, window)) {
      Check(!settings.TargetName.empty(), "ran without a target");
      Check(window.messages == 0, "a box on a good command line");
      Check(settings.LimitSeconds == settings.LimitMinutes * 60.0, "LimitSeconds");
    } else {
      Check(settings.TargetName.empty(), "usage with a target");
      Check(window.messages == 1, "usage shown once");
    }
    Check(settings.TargetName.size() <= kMaxText, "target longer than 255");
    Check(settings.RestMinutes <= 32767, "rest outside its field");
    Check(settings.ExtraMinutes >= 0, "negative extra time");
  } catch (const ConvertError& error) {
    Check(error.what()[0] == '\'', "error message");
    Check(settings.LimitSeconds == 900, "LimitSeconds moved after an error");
    Check(window.messages == 0, "usage after an error");
  }
}

// A launcher that reads the autostart file runs the program with exactly
// these parameters.
void CheckAutostartEntry(const std::vector<std::string>& params) {
  std::vector<std::string> command = {"/usr/bin/tarvok"};
  command.insert(command.end(), params.begin(), params.end());
  std::string text = AutostartEntryText(command.front(), params, params.empty() ? "x" : params[0]);
  // A NUL ends the line for a reader of the file; no real argument holds
  // one. GLib's reader refuses an Exec that is not UTF-8, and so does the
  // check an autostart file passes before it is written.
  for (const std::string& param : params) {
    if (param.find('\0') != std::string::npos) return;
    if (!g_utf8_validate(param.data(), static_cast<gssize>(param.size()), nullptr)) return;
  }
  Check(LauncherCommand(text) == command, "autostart Exec round trip");
}

void CheckExecLine(std::string_view bytes, const std::vector<std::string>& words) {
  (void)UnwrappedCommand(ExecCommand(bytes));
  (void)UnwrappedCommand(words);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckConversion(bytes);

  std::vector<std::string> arguments = {"tarvok"};
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\0') {
      arguments.emplace_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  CheckCommandLine(arguments);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  CheckAutostartEntry(SplitParameters(static_cast<int>(argv.size()), argv.data()));
  CheckExecLine(bytes, arguments);
  return 0;
}
