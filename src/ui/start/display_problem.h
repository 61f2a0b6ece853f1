#pragma once

#include <string>

/// What decides whether Qt can open a display: the environment it reads and
/// the platform plugins installed. An unset variable is empty.
struct DisplayFacts {
  std::string display;          ///< DISPLAY
  std::string wayland_display;  ///< WAYLAND_DISPLAY
  std::string runtime_dir;      ///< XDG_RUNTIME_DIR, where a Wayland display's socket is
  std::string platform;         ///< QT_QPA_PLATFORM, which limits what Qt tries
  bool x11_plugin = false;      ///< Qt's xcb platform plugin is installed
  bool wayland_plugin = false;  ///< one of Qt's Wayland platform plugins is installed
};

/// One line, without a newline, saying what kept Qt from opening a display:
/// for each windowing system Qt would try, whether its variable is unset,
/// its plugin missing (with the Debian package to install), or the display
/// could not be reached.
[[nodiscard]] std::string DescribeDisplayProblem(const DisplayFacts& facts);

/// This process's facts: its environment and the platform plugins in Qt's
/// plugin folders.
[[nodiscard]] DisplayFacts CurrentDisplayFacts();
