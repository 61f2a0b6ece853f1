/*
 * Turns a desktop entry into the names its processes may show, then matches task list rows against
 * them. ProgramsOf unwraps the Exec command and names it through ModuleOfCommand, by the word as
 * written and by the resolved file, then adds TryExec. RunsModule tries those names before the
 * window class.
 */
#include "programs/desktop_programs.h"

#include <algorithm>

#include "programs/program_name.h"
#include "text/ascii.h"

namespace {

// The kernel keeps this much of a name for a process whose executable
// cannot be read.
constexpr std::size_t kShortNameSize = 15;

void AddName(std::vector<std::string>& names, std::string name) {
  if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
    names.push_back(std::move(name));
  }
}

}  // namespace

std::string ModuleOfCommand(std::string_view executable, std::span<const std::string> command) {
  std::span<const std::string> carried = command;
  // ProgramName looks for the ".exe" in the first argument, so the loader's own word must go.
  if (IsWineLoader(executable) && !carried.empty()) carried = carried.subspan(1);
  std::string block;
  for (const std::string& argument : carried) {
    block += argument;
    block += '\0';
  }
  // Copied, as the name may be a view into `block`, which ends here.
  return std::string(ProgramName(executable, block));
}

EntryPrograms ProgramsOf(const DesktopEntry& entry, const ResolveProgram& resolve) {
  EntryPrograms programs;
  std::vector<std::string> command = UnwrappedCommand(entry.command);
  if (!command.empty()) {
    AddName(programs.names, ModuleOfCommand(FileNameOf(command.front()), command));
    std::string file = resolve(command.front());
    // Every command of a snap is a link to snapd's own launcher, which
    // names none of them.
    if (!file.empty() && FileNameOf(file) != "snap") {
      AddName(programs.names, ModuleOfCommand(FileNameOf(file), command));
    }
  }
  if (!entry.try_exec.empty()) {
    AddName(programs.names, std::string(FileNameOf(entry.try_exec)));
    // An unresolved program gives "", which AddName drops.
    AddName(programs.names, std::string(FileNameOf(resolve(entry.try_exec))));
  }
  programs.wm_class = entry.wm_class;
  return programs;
}

bool RunsModule(const EntryPrograms& programs, std::string_view module) {
  if (module.empty()) return false;
  for (std::string_view name : programs.names) {
    if (name == module) return true;
    // "gnome-session-b" matches "gnome-session-binary"; a shorter module must match whole.
    if (module.size() == kShortNameSize && name.starts_with(module)) return true;
  }
  return !programs.wm_class.empty() && EqualIgnoringAsciiCase(programs.wm_class, module);
}
