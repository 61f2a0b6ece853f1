#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/hours.h"
#include "watch/window_outputs.h"

struct WatchState;

/// The usage text, shown when no target is given.
inline constexpr std::string_view kUsageText = "Usage: tarvok /f:appname [/t:minutes] [/i:seconds]";

/// The longest text the program keeps; a longer target keeps its start.
inline constexpr std::size_t kMaxText = 255;

/// What to watch and how, read from the command line.
struct WatchSettings {
  std::string TargetName;          ///< looked for in the running programs' names
  std::int16_t LimitMinutes = 15;  ///< the time limit in minutes
  std::uint16_t PollSeconds = 15;  ///< seconds between two looks at the task list
  double LimitSeconds = 900;       ///< LimitMinutes * 60, once the line is read
  /// Minutes of rest that renew the limit, 0 to 32767. With a rest the limit
  /// counts the target's time in all, across restarts; 0 times each
  /// sighting on its own and keeps nothing.
  std::uint16_t RestMinutes = 0;
  /// The extra time, in minutes, that the user may add to one timing; 0
  /// offers none.
  std::int16_t ExtraMinutes = 0;
  /// The local time of day at which the day's allowance renews. With it the
  /// limit counts the target's time in all over each day, across restarts.
  std::optional<MinuteOfDay> DayStart = std::nullopt;
  /// The local hours in which the target may run; empty allows all hours.
  std::vector<HourRange> AllowedHours{};
  /// The limit counts only time during which the session is unlocked.
  bool PauseWhileLocked = false;
  /// Whether the target's daily running time and ends go into the usage
  /// history; "/u:off" turns it off.
  bool KeepUsage = true;
};

/// Splits the program's arguments (argv[1] onward) into parameters at every
/// run of characters with codes 1 to 32; empty pieces are dropped.
[[nodiscard]] std::vector<std::string> SplitParameters(int argc, const char* const* argv);

/// Puts the defaults in place and clears the watch's two flags.
void InitWatchSettings(WatchSettings& settings, WatchState& state);

/// Fills `settings` from `params`, telling `window` each target name and
/// the debug switch as they are met. Returns false when no target was given:
/// the usage text has then been shown and closed, and the program should end
/// with exit code 0. Throws ConvertError at the first bad number; what the
/// earlier parameters set stays set.
[[nodiscard]] bool ParseCommandLine(std::span<const std::string> params, WatchSettings& settings,
                                    WindowOutputs& window);

/// True when a parameter begins with "/c": the chooser is to set up the
/// watch. Anything behind the two characters is passed over, as for "/d".
[[nodiscard]] bool WantsChooser(std::span<const std::string> params);

/// True when a parameter is exactly "--help" or "-h": the options are to be
/// listed on standard output (HelpText()) and nothing else done.
[[nodiscard]] bool WantsHelp(std::span<const std::string> params);

/// Every option, one line each, and where to read the rest; ends in a
/// newline.
[[nodiscard]] std::string_view HelpText();

/// True when the usage history is to be shown: the last parameter that
/// begins with "/u" has no value. "/u:off" turns the watch's record off
/// instead, and any other value is passed over, so that no mistyped value
/// turns a watch into the view.
[[nodiscard]] bool WantsUsageView(std::span<const std::string> params);

/// The value of the last parameter that begins with `option` (such as "/t"),
/// by the rules ParseCommandLine reads it with; nullopt when none does.
[[nodiscard]] std::optional<std::string> LastValueOf(std::span<const std::string> params,
                                                     std::string_view option);
