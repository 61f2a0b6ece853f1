#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

/// Where icons are looked for, taken on the window thread (the theme's name
/// comes from the desktop's settings) for a reader thread to use.
struct IconSearch {
  QStringList themes;          ///< the user's theme, its fallback, then hicolor
  QStringList icon_folders;    ///< each data folder's icons, ~/.icons
  QStringList pixmap_folders;  ///< the old pixmaps folders, looked at last
  int size = 16;               ///< the size it is shown at, in pixels
};

/// The search of the running desktop for icons shown at `size`.
[[nodiscard]] IconSearch CurrentIconSearch(int size);

/// The most an icon's file may hold, and the most pixels on a side it may
/// have before it is scaled to the size shown.
inline constexpr std::size_t kMaxIconFileBytes = 4 * 1024 * 1024;
inline constexpr int kMaxIconSide = 1024;

/// The icon `name` of a desktop entry (an absolute path or a theme's icon
/// name) decoded at `search.size`: read only from a regular file within
/// kMaxIconFileBytes, and of at most kMaxIconSide pixels a side; null when
/// there is none such. Safe on any thread, and it may wait as long as the
/// file system does: never call it on the window thread.
[[nodiscard]] QImage ReadIcon(const QString& name, const IconSearch& search);
