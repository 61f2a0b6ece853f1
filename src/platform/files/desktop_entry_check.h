#pragma once

#include <string>

/// Whether GIO, as the desktop's launchers use it, takes the desktop entry
/// at `path` for an application it can start: a file it parses, whose
/// program it finds.
[[nodiscard]] bool GioAcceptsDesktopEntry(const std::string& path);
