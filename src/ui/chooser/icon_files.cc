/*
 * Finds and decodes an application's icon in two steps that can run on different threads.
 * CurrentIconSearch() turns the theme settings and environment into plain lists, and ReadIcon()
 * works from those lists alone. Themes are tried in order, then folders, sizes and suffixes; a
 * candidate that fails to decode just moves the search on.
 */
#include "ui/chooser/icon_files.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>

#include "platform/files/regular_file.h"

namespace {

// The theme folders of one size, the size shown first.
const QStringList kSizes = {"16x16", "22x22",   "24x24",   "32x32",   "48x48",
                            "64x64", "128x128", "256x256", "scalable"};
const QStringList kSuffixes = {"png", "svg", "xpm"};

QImage Decode(const QString& path, int size) {
  std::optional<std::string> bytes = ReadRegularFile(path.toStdString(), kMaxIconFileBytes);
  if (!bytes) return {};
  QByteArray data = QByteArray::fromStdString(*bytes);
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, QFileInfo(path).suffix().toLower().toLatin1());
  // The content picks the decoder, not the suffix, so a PNG saved as .xpm still decodes.
  reader.setDecideFormatFromContent(true);
  // The size its header gives, before anything is decoded: a huge picture is
  // never decoded at all.
  QSize full = reader.size();
  // A format that cannot tell its size up front gives an invalid one and is refused too.
  if (!full.isValid() || full.width() > kMaxIconSide || full.height() > kMaxIconSide) return {};
  // The longer side fills `size`: at 16, a 256x128 picture becomes 16x8, and smaller pictures are
  // enlarged.
  reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
  return reader.read();
}

}  // namespace

IconSearch CurrentIconSearch(int size) {
  IconSearch search;
  search.size = size;
  // Skipping repeats keeps a folder from being searched twice: with hicolor as the user's theme
  // and no fallback, the list is hicolor alone.
  for (const QString& theme : {QIcon::themeName(), QIcon::fallbackThemeName(), QString("hicolor")})
    if (!theme.isEmpty() && !search.themes.contains(theme)) search.themes << theme;
  QString home = qEnvironmentVariable("XDG_DATA_HOME");
  // An unset variable reads as empty, which is not absolute, so it takes the default just as a
  // relative path does.
  if (!QDir::isAbsolutePath(home)) home = QDir::homePath() + "/.local/share";
  QStringList data{home};
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty()) dirs = "/usr/local/share/:/usr/share/";
  for (const QString& dir : dirs.split(':', Qt::SkipEmptyParts))
    if (QDir::isAbsolutePath(dir)) data << dir;
  // The user's own folders precede the system's, so within one theme their icon wins.
  search.icon_folders << QDir::homePath() + "/.icons";
  for (const QString& dir : data) search.icon_folders << QDir(dir).filePath("icons");
  for (const QString& dir : data) search.pixmap_folders << QDir(dir).filePath("pixmaps");
  return search;
}

QImage ReadIcon(const QString& name, const IconSearch& search) {
  if (name.isEmpty()) return {};
  if (QDir::isAbsolutePath(name)) return Decode(name, search.size);
  // A relative path is no theme icon name, and joined to the folders below it could lead outside
  // them.
  if (name.contains('/')) return {};
  for (const QString& theme : search.themes) {
    for (const QString& folder : search.icon_folders) {
      QString base = folder + "/" + theme + "/";
      // Spares 27 lookups, 9 sizes by 3 suffixes, in each folder that lacks the theme.
      if (!QFileInfo(base).isDir()) continue;
      for (const QString& size : kSizes) {
        for (const QString& suffix : kSuffixes) {
          QString path = base + size + "/apps/" + name + "." + suffix;
          if (!QFileInfo::exists(path)) continue;
          QImage image = Decode(path, search.size);
          if (!image.isNull()) return image;
        }
      }
    }
  }
  // Icons that no theme carries are often left in the old pixmaps folder.
  for (const QString& folder : search.pixmap_folders) {
    for (const QString& suffix : kSuffixes) {
      QImage image = Decode(folder + "/" + name + "." + suffix, search.size);
      if (!image.isNull()) return image;
    }
  }
  return {};
}
