#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ending/close_route.h"

/// Where the close routes reach the desktop; an empty place is not asked.
struct CloseRoutePlaces {
  std::string display;      ///< the X display, for the target's X11 windows
  std::string session_bus;  ///< the session bus's address, for its connections and KWin
  std::string sway_socket;  ///< sway's IPC socket, for its toplevels

  /// The places of the session this program runs in: DISPLAY, the session
  /// bus as the D-Bus library finds it, SWAYSOCK.
  [[nodiscard]] static CloseRoutePlaces FromEnvironment();
};

/// The routes that ask a target to close, politest and surest first: its
/// X11 windows, GNOME Shell's close of its Wayland windows, its session-bus
/// connections, the compositor (sway, then KWin over the session bus). Only those
/// with a place are made. The first route that reaches the target is the
/// last asked, so that a program that asks the user whether to save is not
/// then told to quit by another route.
[[nodiscard]] std::vector<std::unique_ptr<CloseRoute>> MakeCloseRoutes(
    const CloseRoutePlaces& places);
