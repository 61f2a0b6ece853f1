#pragma once

#include <cstddef>
#include <string_view>

/// Room for the start of an argument block: far more than a loader's
/// `argv[0]` or an interpreter's options and script path ever take.
inline constexpr std::size_t kArgumentBufferSize = 4096;

/// Reads the argument block at `path` (a process's "cmdline"), relative to
/// the folder `dir`, into `buffer`, with one open, one read and one close.
/// A block longer than the buffer is cut after its last whole argument.
/// Returns the arguments read, pointing into `buffer`; empty if the process
/// has gone or has no arguments. Throws TaskError with the cause when the
/// block cannot be read for any other reason (no descriptors or memory
/// left): the name read instead would be the loader's or interpreter's.
[[nodiscard]] std::string_view ReadArguments(int dir, const char* path,
                                             char (&buffer)[kArgumentBufferSize]);
