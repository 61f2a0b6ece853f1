#pragma once

#include <string_view>

#include "watch/task_services.h"
#include "watch/window_outputs.h"

/// Walks the task list once and returns true for the first task whose module
/// name holds `name`, ignoring the case of "a" to "z" only; `task` then
/// names it. An empty name matches nothing, and so does a list with no
/// task in it. When the list cannot be read, says so through `window`'s
/// message box and returns false. A TaskError
/// from the walk goes through to the caller. After a false result or an
/// exception `task` holds nothing of use.
[[nodiscard]] bool FindTargetTask(std::string_view name, HTASK& task, TaskServices& tasks,
                                  WindowOutputs& window);

/// Whether a module named `module` holds `name`, as FindTargetTask looks:
/// ignoring the case of "a" to "z" only; an empty name is held by none.
[[nodiscard]] bool ModuleHolds(std::string_view module, std::string_view name);
