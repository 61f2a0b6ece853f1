#pragma once

#include <QWidget>

/// Moves the top-level `widget`, at its present size, so that its frame (the
/// window as the user sees it) sits in the middle of the primary screen.
/// Before a window is mapped its window manager's frame is unknown, so it is
/// first centred by its own size; on X11 it is moved once more as soon as it
/// is first exposed, if a window manager has framed it by then. Without a
/// window manager the window is its own frame and stays where it is. On
/// Wayland the compositor places windows and a move changes nothing.
void CentreOnScreen(QWidget& widget);

/// Where a window whose frame is `frame` goes so that the frame's centre is
/// the centre of `screen`: the frame's new top-left corner.
[[nodiscard]] QPoint CentredFramePosition(QRect frame, QRect screen);
