#pragma once

#include <memory>
#include <string>

#include "platform/ending/close_route.h"

/// Asks KWin (Plasma on Wayland), where it is on the session bus at
/// `address`, to close the target's Wayland windows: a script of Tarvok's
/// own, written into a private folder with the target's PID as its only
/// value, is loaded over KWin's scripting interface, run, and unloaded.
/// KWin knows a Wayland client's PID from its socket's credentials; an X11
/// window's PID through Xwayland is only the client's word, so the script
/// leaves X11 windows to the X11 route, which proves theirs. Only the unique
/// name that owns `org.kde.KWin` when looked up is called. Reaches the
/// target once the script has run: KWin tells nothing of what it closed.
[[nodiscard]] std::unique_ptr<CloseRoute> MakeKWinCloseRoute(std::string address);
