#pragma once

#include <string>
#include <string_view>
#include <vector>

// Installed applications describe themselves in desktop entry files. The
// chooser reads a few of their keys to put an application's own name and
// icon beside the executable that the task list shows.

/// The keys of an application's desktop entry that tell which program it
/// runs and how it is shown, with the file's string escapes undone.
struct DesktopEntry {
  std::string name;          ///< Name, in the reader's language where the file has it
  std::string icon;          ///< Icon: a theme's icon name or an absolute path
  std::string exec;          ///< Exec, before its quoting is undone
  std::string try_exec;      ///< TryExec
  std::string wm_class;      ///< StartupWMClass
  bool application = false;  ///< Type is Application
  bool hidden = false;       ///< Hidden is true: the entry counts as deleted
  bool no_display = false;   ///< NoDisplay is true: not shown in menus
};

/// Reads the "[Desktop Entry]" group of a desktop entry file's `text`; keys
/// of other groups (actions) are passed over. `locale` is a POSIX locale
/// name such as "de_CH.UTF-8@euro" (or ""): its Name[...] variants are
/// preferred to Name, most specific first. Unknown keys and malformed lines
/// are passed over.
[[nodiscard]] DesktopEntry ParseDesktopEntry(std::string_view text, std::string_view locale);

/// The arguments of an Exec value: words split at unquoted blanks, a word in
/// double quotes taken whole with its \" \` \$ and \\ escapes undone, and
/// field codes (%f, %U, %i, ...) dropped, %% giving %. Empty when the value
/// has no program or an unclosed quote.
[[nodiscard]] std::vector<std::string> ExecArguments(std::string_view exec);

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
