#pragma once

#include <QStringView>
#include <QWidget>
#include <chrono>

/// How a window that starts minimized is brought there on one windowing
/// system. Window managers and compositors differ in what they honour: an
/// X11 window mapped iconic can end up marked minimized while still shown,
/// and some Wayland compositors drop a minimize request made before the
/// window is mapped.
struct MinimizedStart {
  /// True: the window is mapped with its minimized state, the request going
  /// with the map. False: it is mapped normally and minimized afterwards.
  bool minimized_at_map = true;
  /// How long after the window's first expose it is minimized (again).
  std::chrono::milliseconds after_expose{0};
};

/// The way to use on the Qt platform `platform` (QGuiApplication::platformName()):
/// X11 maps normally and minimizes once the window manager has mapped the
/// window; every other platform keeps the early request and repeats it
/// shortly after the first expose.
[[nodiscard]] MinimizedStart MinimizedStartFor(QStringView platform);

/// Shows the top-level `window`, whose state asks for minimized, so that it
/// ends up minimized the way `how` says. Where a compositor cannot minimize,
/// the window simply stays shown.
void ShowMinimizedAtStart(QWidget& window, MinimizedStart how);

/// Minimizes `window`, also when Qt already believes it minimized while the
/// desktop shows it, in which case QWidget::showMinimized() would do nothing.
void MinimizeWindow(QWidget& window);
