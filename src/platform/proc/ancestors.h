#pragma once

#include <optional>
#include <string>
#include <vector>

/// The names of the processes that Tarvok runs under, its parent first, up
/// to but not including PID 1: the shell and the terminal it was started
/// from, each by its executable's file name (its kernel name where that
/// cannot be read). nullopt when the chain cannot be read; a parent that
/// has gone ends it.
[[nodiscard]] std::optional<std::vector<std::string>> AncestorNames();
