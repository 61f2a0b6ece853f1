#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "programs/desktop_entry.h"

/// The programs an installed application's entry starts, under the names
/// the task list gives processes that run them.
struct EntryPrograms {
  std::vector<std::string> names;  ///< from its Exec command and its TryExec
  std::string wm_class;            ///< its StartupWMClass, compared ignoring case
};

/// Gives the file that a command's program word runs: the word itself when
/// it holds a "/", else the first match on PATH; with symbolic links
/// followed. "" when there is none.
using ResolveProgram = std::function<std::string(std::string_view word)>;

/// The module name a walk gives a process started with `command`, whose
/// executable file is named `executable`: `ProgramName` over the argument
/// block the process would carry. Wine's loaders carry the Windows
/// program's path as their first argument, where `command` has the loader.
[[nodiscard]] std::string ModuleOfCommand(std::string_view executable,
                                          std::span<const std::string> command);

/// What `entry` starts: the module names of its Exec command (looked
/// through env and shell wrappers), both as written and as the file the
/// program word resolves to, those of its TryExec, and its StartupWMClass.
[[nodiscard]] EntryPrograms ProgramsOf(const DesktopEntry& entry, const ResolveProgram& resolve);

/// Whether a row of the task list named `module` runs one of `programs`: a
/// name equal to it (or beginning with it, where the kernel's short name
/// cut it to 15 characters), or a window class equal to it ignoring case.
[[nodiscard]] bool RunsModule(const EntryPrograms& programs, std::string_view module);
