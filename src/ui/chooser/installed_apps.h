#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "programs/desktop_programs.h"

/// An application installed for the user's desktop, as its desktop entry
/// describes it.
struct InstalledApp {
  std::string name;  ///< its name, in the user's language where it has one
  std::string icon;  ///< a theme's icon name or an absolute path
  EntryPrograms programs;
  bool no_display = false;
};

/// Reads the desktop entries of the applications folders under
/// $XDG_DATA_HOME (or ~/.local/share) and each folder of $XDG_DATA_DIRS (or
/// /usr/local/share and /usr/share), in that order; an entry of a folder
/// read earlier hides one of the same id read later, as menus do. Entries
/// that are no applications or are marked hidden are left out. Files that
/// cannot be read are passed over. Safe to call from any thread.
[[nodiscard]] std::vector<InstalledApp> ReadInstalledApps();

/// The first application of `apps` that runs `module`, preferring those
/// shown in menus; nullptr when none does.
[[nodiscard]] const InstalledApp* AppRunning(const std::vector<InstalledApp>& apps,
                                             std::string_view module);
