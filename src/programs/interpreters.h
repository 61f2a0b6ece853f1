#pragma once

#include <string_view>

// The shells and script interpreters that run a program from a file named
// on their command line, and how each one's options say where that file is.

/// How an interpreter's command line says where its program comes from, as
/// its own manual lists its options. A script is named only when every
/// option before it is listed here: an option that is not might take the
/// next argument as its value, and a value named like the target would name
/// the wrong process.
/// - Short options are letters, alone or in a cluster such as "-ec":
///   `flags` take no value; `values` take the rest of the cluster or, when
///   nothing follows there, the next argument; `attached` take the rest of
///   the cluster, which may be empty, and never the next argument;
///   `numbered` take the octal digits that follow, or "x" and hex digits;
///   `texts` give the program text on the command line, a module to run or
///   standard input, so there is no script file; `scripts` take the script
///   as their value, as `values` do.
/// - Long options are words separated by spaces, each with its dashes, of
///   the kinds above but `attached` and `numbered`; a word ending in "*"
///   stands for every option that begins with it. Any of them may carry its
///   value after "=".
/// - `posix_options`: "+" begins options as "-" does, and "-" alone ends
///   them, as "--" does everywhere. Elsewhere "-" alone means standard input.
/// - `shell`: a shell, whose -c takes a command text in its own language.
struct Interpreter {
  std::string_view name;
  std::string_view flags = "";
  std::string_view values = "";
  std::string_view attached = "";
  std::string_view numbered = "";
  std::string_view texts = "";
  std::string_view scripts = "";
  std::string_view flag_words = "";
  std::string_view value_words = "";
  std::string_view text_words = "";
  std::string_view script_words = "";
  bool posix_options = false;
  bool shell = false;
};

/// The interpreter whose file name is `executable`, with or without a
/// trailing version ("python3.11" and "python3" are python, "lua5.4" lua);
/// null for any other executable.
[[nodiscard]] const Interpreter* InterpreterNamed(std::string_view executable);

/// Whether `executable` names a shell (sh, bash, dash, zsh, ksh, mksh, fish),
/// with or without a trailing version.
[[nodiscard]] bool IsShell(std::string_view executable);
