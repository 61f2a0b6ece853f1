#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ending/close_route.h"

/// Close requests to a process's X11 windows, as a click on each window's
/// close button would make them, so that the program may save its work and
/// end by itself. Nothing here destroys a window or disconnects a client.
///
/// A window is the process's when it is a top-level client window (one of
/// the window manager's `_NET_CLIENT_LIST`, or without a window manager one
/// of the root's children or the `WM_STATE` client below it), its
/// `_NET_WM_PID` is the process's ID, its `WM_CLIENT_MACHINE`, where set,
/// is this machine's host name, and the X server, asked through its
/// X-Resource extension, names that process as the client that made it.
/// Those properties are only the client's word, which any client can give
/// for any process; where the server cannot tell (no X-Resource 1.2, a
/// client over TCP), or numbers processes otherwise than this program's PID
/// namespace does (it does not name our own connection by our PID), no
/// window is the process's. Only a window that lists
/// `WM_DELETE_WINDOW` in its `WM_PROTOCOLS` is asked: a window manager told
/// to close any other would disconnect its client from the server.
///
/// Each call opens a connection of its own to `display` and closes it before
/// it returns. It may wait on the X server, so it belongs off the UI thread.

/// The X display that DISPLAY names; empty where it is unset.
[[nodiscard]] std::string DisplayFromEnvironment();

/// The windows of process `pid` that AskWindowsToClose would ask. Empty when
/// `display` is empty or cannot be reached.
[[nodiscard]] std::vector<std::uint32_t> WindowsToClose(const std::string& display,
                                                        std::int32_t pid);

/// Asks each window of process `pid` to close: through the window manager's
/// `_NET_CLOSE_WINDOW` where one is running, as pagers do, otherwise with
/// `WM_DELETE_WINDOW` sent to the window itself. Where given, `may_send` is
/// called once the windows have been found, just before the first request
/// goes out, and nothing is sent when it returns false. Returns how many
/// windows were asked; 0 when there is no display or no such window.
[[nodiscard]] int AskWindowsToClose(const std::string& display, std::int32_t pid,
                                    const std::function<bool()>& may_send = {});

/// The close route through the target's X11 windows on `display`, as
/// AskWindowsToClose asks them.
[[nodiscard]] std::unique_ptr<CloseRoute> MakeX11CloseRoute(std::string display);
