#pragma once

#include <cstddef>
#include <string_view>

// A process's executable does not always name the program it runs: a
// Windows program runs in Wine's loader, and a script in its interpreter.
// For those few executables the argument block names the program instead.

/// Whether `executable` is one of Wine's loaders, which run the Windows
/// program their first argument names and then carry its path as `argv[0]`.
[[nodiscard]] bool IsWineLoader(std::string_view executable);

/// Whether a process running the executable whose file name is `executable`
/// is named from its argument block: Wine's loaders (`wine`, `wine64`,
/// `wine-preloader`, `wine64-preloader`) and the shells and script
/// interpreters, with or without a trailing version (`python3.11`).
[[nodiscard]] bool NamedByArguments(std::string_view executable);

/// The name of the program that a process runs, given its executable's file
/// name and its argument block (arguments each ended by a zero byte; the
/// last one may lack it).
/// - Wine's loaders with an `argv[0]` ending in ".exe" (any letter case):
///   the file name of `argv[0]`, after its last "\" or "/".
/// - Interpreters running a script file: the script's file name. The script
///   is the first argument that is neither an option nor an option's value,
///   and is named only when every option before it is one that the
///   interpreter's manual lists, with or without a value: at an option it
///   does not list, the interpreter keeps its own name. Program text given
///   on the command line, a module to run or standard input (`-c`, `-m`,
///   `-e`, `--eval`, php's `-r`, a lone `-`, ...) means there is no script
///   file.
/// - Otherwise, and for any other executable: `executable` itself.
/// The result points into `executable` or `arguments`.
[[nodiscard]] std::string_view ProgramName(std::string_view executable, std::string_view arguments);
