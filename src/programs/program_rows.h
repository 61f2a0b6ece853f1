#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "watch/task_services.h"

/// One name of the running programs, as the watch's lookup sees it.
struct ProgramRow {
  std::string name;  ///< the module name, as the task list gives it
  int count = 0;     ///< how many tasks of the walk carry it

  friend bool operator==(const ProgramRow&, const ProgramRow&) = default;
};

/// Walks the task list once through `tasks` and returns one row per module
/// name with the number of tasks that carry it, sorted by name ignoring the
/// case of "a" to "z" (names that differ only in case keep byte order).
/// Returns nullopt when the list cannot be read, and no rows when it was read
/// and held nothing; a TaskError from the walk
/// goes through to the caller.
[[nodiscard]] std::optional<std::vector<ProgramRow>> ReadProgramRows(TaskServices& tasks);
