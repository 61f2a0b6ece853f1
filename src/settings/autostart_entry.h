#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// A watch that starts at every login is a desktop entry file in the user's
// autostart folder, whose Exec line is the watch's command line.

/// The autostart file's name for a watch of `target`: "tarvok-NAME.desktop",
/// where NAME is `target` with each run of characters other than ASCII
/// letters, digits, ".", "_", "+" and "-" turned into one "_", and cut to
/// 200 bytes, so that it is one file name on every file system.
[[nodiscard]] std::string AutostartFileName(std::string_view target);

/// The text of that file for `program` (the path of this program's
/// executable) run with `params`, which name `target`: a desktop entry that
/// desktop-file-validate accepts, whose Exec line gives each parameter as
/// one argument, quoted and escaped where the format asks for it.
[[nodiscard]] std::string AutostartEntryText(std::string_view program,
                                             std::span<const std::string> params,
                                             std::string_view target);

/// `word` as one argument of an Exec value, before the file's own string
/// escapes: as it is when it holds nothing the format reserves, else in
/// double quotes; a "%" always doubled.
[[nodiscard]] std::string ExecWord(std::string_view word);

/// Why a launcher could run `word`, one word of the Exec line, otherwise
/// than as written, or nothing when every launcher reads it as it is: a
/// text that is not UTF-8, or that holds a control character, a backslash,
/// a quote, "%", "$" or a backquote, which some launchers unescape, expand
/// or refuse. The message quotes `word` and names the character.
[[nodiscard]] std::optional<std::string> LauncherMisreads(std::string_view word);

/// `text` without the bytes of a UTF-8 character that a cut left
/// incomplete at its end.
[[nodiscard]] std::string_view WholeCharacters(std::string_view text);
