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
  bool no_display = false;  ///< not in this desktop's menus
};

/// The applications that ReadApplicationEntries() finds, with the programs
/// each runs resolved on $PATH. Safe to call from any thread; it waits as
/// long as the file system does, so never call it on the window thread.
[[nodiscard]] std::vector<InstalledApp> ReadInstalledApps();

/// The first application of `apps` that runs `module`, preferring those
/// shown in menus; nullptr when none does.
[[nodiscard]] const InstalledApp* AppRunning(const std::vector<InstalledApp>& apps,
                                             std::string_view module);
