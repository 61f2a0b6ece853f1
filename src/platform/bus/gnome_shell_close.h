#pragma once

#include <memory>
#include <string>

#include "platform/ending/close_route.h"

/// Asks GNOME Shell, through Tarvok's own shell extension
/// (tarvok-close@tarvok, on the shell's connection at `/org/tarvok/Close`),
/// to close every window of the target's process: the compositor sends each
/// its close request, as the window's close button does. The shell knows a
/// Wayland client's PID from its socket, so only the process's own windows
/// are asked. The extension answers only a caller whose own executable is
/// the installed tarvok, so it gives no other program a way to close
/// windows. Where there is no shell, no extension, or it refuses, nothing is
/// asked. The call tells only a PID, so the shell's well-known name is used.
[[nodiscard]] std::unique_ptr<CloseRoute> MakeGnomeShellCloseRoute(std::string address);
