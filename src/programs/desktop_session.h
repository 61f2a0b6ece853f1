#pragma once

#include <span>
#include <string>
#include <string_view>

/// Whether a process named `module`, as the task list names it, is one of
/// the desktop's own programs, whose end ends or breaks the session: a
/// display server, a window manager or compositor, a desktop shell or
/// panel, a session manager, a notification daemon, the message bus, the
/// service manager. `ancestors` are the names of the processes Tarvok runs
/// under (the shell and the terminal it was started from), which count as
/// the desktop's own too.
[[nodiscard]] bool IsDesktopProgram(std::string_view module,
                                    std::span<const std::string> ancestors = {});

/// "Ending Xorg ends your desktop session", or for one of `ancestors`
/// "Ending bash ends the terminal Tarvok was started from": asked before
/// such a program is made the target.
[[nodiscard]] std::string EndingDesktopProgramText(std::string_view module,
                                                   std::span<const std::string> ancestors = {});
