#pragma once

#include <QRect>
#include <QWidget>

/// Moves the top-level `widget`, at its present size and before it is shown,
/// so that its frame (the window as the user sees it) sits in the middle of
/// the primary screen. On X11 the window manager is asked first which frame
/// it will put around the window, and the answer waited for a moment; where
/// none comes, or no window manager runs, the window is its own frame. On
/// Wayland the compositor places windows and a move changes nothing.
void CentreOnScreen(QWidget& widget);

/// Where a window whose frame is `frame` goes so that the frame's centre is
/// the centre of `screen`: the frame's new top-left corner.
[[nodiscard]] QPoint CentredFramePosition(QRect frame, QRect screen);
