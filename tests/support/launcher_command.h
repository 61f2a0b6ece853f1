#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The command a launcher runs for the desktop entry file `text` when it is
/// given no files: the Exec value of its "[Desktop Entry]" group as GLib's
/// key-file reader gives it, split as GIO's launchers split it. Empty when
/// the file or its Exec cannot be read.
[[nodiscard]] std::vector<std::string> LauncherCommand(std::string_view text);
