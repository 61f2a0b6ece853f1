#pragma once

#include <string>
#include <string_view>
#include <vector>

// Installed applications describe themselves in desktop entry files. The
// chooser reads a few of their keys to put an application's own name and
// icon beside the executable that the task list shows.

/// What an installed application's desktop entry says about the program it
/// runs and how it is shown, as the Linux layer reads it.
struct DesktopEntry {
  std::string name;                  ///< Name, in the reader's language where the file has it
  std::string icon;                  ///< Icon: a theme's icon name or an absolute path
  std::vector<std::string> command;  ///< what Exec runs: its words, field codes dropped
  std::string try_exec;              ///< TryExec
  std::string wm_class;              ///< StartupWMClass
  bool no_display = false;  ///< not in this desktop's menus: NoDisplay, OnlyShowIn or NotShowIn
};

/// The command that `arguments` runs in the end once launchers that only
/// set it up are looked through: env with its options and NAME=VALUE
/// settings, and a shell given a command text with -c (the text's first
/// simple command, split into words as the shell splits plain words, past
/// its settings and an `exec`), and `flatpak run`, whose --command names
/// the program (without it, the program is not known: empty). Any other
/// command is returned as it is.
[[nodiscard]] std::vector<std::string> UnwrappedCommand(std::vector<std::string> arguments);

/// The file name of `path`: what follows its last "/".
[[nodiscard]] std::string_view FileNameOf(std::string_view path);
