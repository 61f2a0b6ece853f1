/*
 * Splits the program's arguments into parameters and reads them into the watch's settings. The
 * expected order is SplitParameters, then InitWatchSettings for the defaults, then
 * ParseCommandLine, which changes only what the parameters name. The Wants functions and
 * LastValueOf look at the same parameters without touching any settings. Apart from the help
 * switches, options are matched through HasOption and their values cut by ValueOf, so these
 * readers agree on what a parameter means.
 */
#include "settings/command_line.h"

#include <string_view>

#include "settings/str_to_int.h"
#include "watch/watch_state.h"

namespace {

// The defaults named here (15, 15 and 03:00) are plain text; they have to be changed together with
// InitWatchSettings and kDefaultDayStart.
constexpr std::string_view kHelp =
    "Usage: tarvok /f:appname [/t:minutes] [/i:seconds] [option...]\n"
    "Ends a program once it has been running for a set time.\n"
    "\n"
    "  /f:text               the text looked for in the program's name (required)\n"
    "  /t:minutes            the time limit, 15 by default\n"
    "  /i:seconds            seconds between two looks at the programs, 15 by default\n"
    "  /r:minutes            a rest before the limit renews; the limit counts in all\n"
    "  /e:minutes            extra time the user may add from the warnings\n"
    "  /p                    pause while the screen is locked\n"
    "  /n[:HH:MM]            a day's allowance, the day starting at HH:MM (03:00)\n"
    "  /a:HH:MM-HH:MM[,...]  the hours in which the program may run\n"
    "  /u                    the usage window; /u:off in a watch turns the record off\n"
    "  /c                    open the chooser first, filled from the options given\n"
    "  /d                    also show the limit, the interval and the watch status\n"
    "  -h, --help            print this list and exit\n"
    "\n"
    "See man tarvok for the rest.\n";

// The value of "/u" that turns the usage record off.
constexpr std::string_view kUsageOff = "off";

bool IsSeparator(char c) {
  auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

// An option is the parameter's first two characters, compared exactly; the
// third is never looked at, and the value starts at the fourth.
bool HasOption(std::string_view param, std::string_view option) {
  return param.substr(0, 2) == option;
}

std::string_view ValueOf(std::string_view param) {
  // "/t:30" gives "30", but "/t30" gives "0", as its "3" stands in the separator's place. Three
  // characters or fewer give an empty value.
  return param.size() > 3 ? param.substr(3) : std::string_view();
}

// Reads a number and refuses it outside `low` to `high`, both included; `what` completes the error
// message.
template <typename Field>
Field ReadField(std::string_view value, std::int32_t low, std::int32_t high,
                std::string_view what) {
  std::int32_t number = StrToInt(value);
  // The check is made on the 32-bit number, before the cast narrows it: 70000 cast to 16 unsigned
  // bits would otherwise pass as 4464.
  if (number < low || number > high) {
    throw ConvertError("'" + std::string(value) + "' is not a valid " + std::string(what));
  }
  return static_cast<Field>(number);
}

}  // namespace

std::vector<std::string> SplitParameters(int argc, const char* const* argv) {
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) {
    // Blanks inside one argument separate as well, so a quoted "/f:foo /t:5" yields two
    // parameters. Starting at 1 leaves out the program's own name.
    std::string_view arg = argv[i];
    std::size_t pos = 0;
    while (pos < arg.size()) {
      while (pos < arg.size() && IsSeparator(arg[pos])) ++pos;
      std::size_t end = pos;
      while (end < arg.size() && !IsSeparator(arg[end])) ++end;
      // `end` equals `pos` only when blanks ran to the end of the argument, and then there is no
      // piece to add.
      if (end > pos) params.emplace_back(arg.substr(pos, end - pos));
      pos = end;
    }
  }
  return params;
}

// ParseCommandLine does not reset anything itself, so settings that are used again need this call
// first, or options from the earlier line would remain.
void InitWatchSettings(WatchSettings& settings, WatchState& state) {
  state.TargetFound = false;
  state.Watching = false;
  settings.PollSeconds = 15;
  settings.TargetName.clear();
  settings.LimitMinutes = 15;
  settings.LimitSeconds = settings.LimitMinutes * 60.0;
  settings.RestMinutes = 0;
  settings.ExtraMinutes = 0;
  settings.DayStart.reset();
  settings.AllowedHours.clear();
  settings.PauseWhileLocked = false;
  settings.KeepUsage = true;
}

bool ParseCommandLine(std::span<const std::string> params, WatchSettings& settings,
                      WindowOutputs& window) {
  // Parameters apply in order and a later one replaces an earlier one. That holds for an empty
  // value too: "/f:" after "/f:foo" clears the target, and the usage text follows.
  for (std::string_view param : params) {
    if (HasOption(param, "/d")) window.ShowDebugLabels();
    if (HasOption(param, "/f")) {
      // The cut counts bytes, so it can fall inside a UTF-8 character; CommandLineOf trims such a
      // rest with WholeCharacters.
      settings.TargetName = std::string(ValueOf(param).substr(0, kMaxText));
      window.ShowTargetName(settings.TargetName);
    }
    if (HasOption(param, "/t")) {
      settings.LimitMinutes = ReadField<std::int16_t>(ValueOf(param), -32768, 32767,
                                                      "time limit (-32768 to 32767 minutes)");
    }
    if (HasOption(param, "/i")) {
      settings.PollSeconds =
          ReadField<std::uint16_t>(ValueOf(param), 0, 65535, "poll interval (0 to 65535 seconds)");
    }
    if (HasOption(param, "/r")) {
      settings.RestMinutes =
          ReadField<std::uint16_t>(ValueOf(param), 0, 32767, "rest (0 to 32767 minutes)");
    }
    if (HasOption(param, "/e")) {
      settings.ExtraMinutes =
          ReadField<std::int16_t>(ValueOf(param), 0, 32767, "extra time (0 to 32767 minutes)");
    }
    if (HasOption(param, "/n")) {
      std::string_view value = ValueOf(param);
      // Both "/n" and "/n:" have an empty value and take the default, 180 minutes after midnight.
      settings.DayStart = value.empty() ? kDefaultDayStart : ReadTimeOfDay(value);
    }
    // A second /a replaces the whole list; several ranges belong in one value, joined by commas.
    if (HasOption(param, "/a")) settings.AllowedHours = ReadHourRanges(ValueOf(param));
    // Like /d, a switch: whatever follows the two characters is passed over.
    if (HasOption(param, "/p")) settings.PauseWhileLocked = true;
    // Only the exact text "off" turns the record off. Any other /u that follows turns it on again.
    if (HasOption(param, "/u")) settings.KeepUsage = ValueOf(param) != kUsageOff;
  }
  if (settings.TargetName.empty()) {
    window.ShowMessage(kUsageText);
    return false;
  }
  // Worked out after the loop, so it follows the last /t, or the default when there was none. A
  // negative limit stays negative: -5 minutes give -300 seconds.
  settings.LimitSeconds = settings.LimitMinutes * 60.0;
  return true;
}

bool WantsChooser(std::span<const std::string> params) {
  for (std::string_view param : params) {
    if (HasOption(param, "/c")) return true;
  }
  return false;
}

bool WantsHelp(std::span<const std::string> params) {
  for (std::string_view param : params) {
    // Whole words are compared here, not the first two characters, so "-hx" asks for nothing.
    if (param == "--help" || param == "-h") return true;
  }
  return false;
}

std::string_view HelpText() { return kHelp; }

bool WantsUsageView(std::span<const std::string> params) {
  std::optional<std::string> value = LastValueOf(params, "/u");
  // No /u at all and a /u without a value are different: the first is nullopt, the second an empty
  // string. "/u:off /u" asks for the view, "/u /u:off" does not.
  return value && value->empty();
}

std::optional<std::string> LastValueOf(std::span<const std::string> params,
                                       std::string_view option) {
  std::optional<std::string> value;
  for (std::string_view param : params) {
    // An option without a value still sets the result, and so hides a value given earlier.
    if (HasOption(param, option)) value = std::string(ValueOf(param));
  }
  return value;
}
