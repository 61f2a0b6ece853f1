#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "programs/desktop_entry.h"

/// The applications installed for the user's desktop, read through GIO as
/// the desktop's menus read them: the entries of the applications folders
/// of $XDG_DATA_HOME and then each of $XDG_DATA_DIRS, an id found earlier
/// hiding the same id found later, in order of their ids. Left out are
/// entries marked hidden, those that are no applications or have no Name,
/// and those whose TryExec or Exec program is not installed; files that
/// cannot be read are passed over. GIO takes the folders and the desktop's
/// name from the environment at its first use in the process, and keeps
/// each folder's list of files, which a thread of GLib's own renews when
/// the folder changes: a file added a moment ago may be missed once. Safe
/// to call from any thread; it waits as long as the file system does.
[[nodiscard]] std::vector<DesktopEntry> ReadApplicationEntries();

/// The command that a desktop entry's Exec value `exec` (with the file's
/// escapes undone) runs when a launcher gives it no files: its field codes
/// (%f, %U, %i, ...) dropped and %% made %, then split into words as GIO's
/// launchers split it (g_shell_parse_argv). Empty when the value has no
/// program or its quoting is broken.
[[nodiscard]] std::vector<std::string> ExecCommand(std::string_view exec);
