#pragma once

#include <memory>
#include <string>

#include "platform/ending/close_route.h"

/// Asks sway (or a compositor that speaks its IPC) to close the target's
/// Wayland toplevels: `[pid=N shell="xdg_shell"] kill` over the IPC socket
/// at `socket`, which sends each a close request, as its close binding
/// does. The compositor knows a Wayland client's PID from its socket's
/// credentials; an X11 window's PID through Xwayland is only the client's
/// word, so X11 windows are left to the X11 route, which proves theirs.
[[nodiscard]] std::unique_ptr<CloseRoute> MakeSwayCloseRoute(std::string socket);
