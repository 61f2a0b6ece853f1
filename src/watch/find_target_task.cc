#include "watch/find_target_task.h"

#include <cstring>

#include "settings/command_line.h"
#include "text/ascii.h"

namespace {

// Only the 26 ASCII letters are folded: an accented letter matches only
// itself.
std::string_view UpperCase(std::string_view text, char (&buffer)[kMaxText + 1]) {
  std::size_t size = text.size() < kMaxText ? text.size() : kMaxText;
  for (std::size_t i = 0; i < size; ++i) buffer[i] = AsciiUpper(text[i]);
  return std::string_view(buffer, size);
}

}  // namespace

bool ModuleHolds(std::string_view module, std::string_view name) {
  char name_buffer[kMaxText + 1];
  char module_buffer[kMaxText + 1];
  std::string_view wanted = UpperCase(name, name_buffer);
  return !wanted.empty() && UpperCase(module, module_buffer).find(wanted) != std::string_view::npos;
}

bool FindTargetTask(std::string_view name, HTASK& task, TaskServices& tasks,
                    WindowOutputs& window) {
  char name_buffer[kMaxText + 1];
  char module_buffer[kMaxText + 1];
  std::string_view wanted = UpperCase(name, name_buffer);

  TASKENTRY entry;
  entry.dwSize = sizeof(TASKENTRY);
  if (!tasks.TaskFirst(entry)) {
    // An empty list that was read is no failure: there is just no target.
    if (!tasks.TaskListRead()) window.ShowMessage("TaskFirst(@Task) retrieve failure");
    return false;
  }
  do {
    task = entry.hTask;
    std::string_view module(entry.szModule, strnlen(entry.szModule, sizeof entry.szModule));
    // A match that is already being ended is on its way out, not a target to
    // time again.
    if (!wanted.empty() &&
        UpperCase(module, module_buffer).find(wanted) != std::string_view::npos &&
        !tasks.Ending(entry.hTask)) {
      return true;
    }
  } while (tasks.TaskNext(entry));
  return false;
}
