#include "ui/chooser/installed_apps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>

#include "ui/to_qstring.h"

namespace {

// The most a desktop entry is read of; real ones are a few kilobytes.
constexpr qint64 kMaxEntryBytes = 256 * 1024;

QString EnvironmentFolder(const char* name, const QString& fallback) {
  QString value = qEnvironmentVariable(name);
  return QDir::isAbsolutePath(value) ? value : fallback;
}

QStringList ApplicationFolders() {
  QStringList folders{EnvironmentFolder("XDG_DATA_HOME", QDir::homePath() + "/.local/share")};
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty()) dirs = "/usr/local/share/:/usr/share/";
  for (const QString& dir : dirs.split(':', Qt::SkipEmptyParts)) {
    if (QDir::isAbsolutePath(dir)) folders << dir;
  }
  for (QString& folder : folders) folder = QDir(folder).filePath("applications");
  return folders;
}

// The language messages are shown in, as the C library picks it.
std::string MessagesLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    QByteArray value = qgetenv(name);
    if (!value.isEmpty()) return value.toStdString();
  }
  return {};
}

std::string ResolveOnPath(std::string_view word) {
  QString program = ToQString(word);
  if (program.isEmpty()) return {};
  QString path = program.contains('/') ? program : QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return {};
  QString file = QFileInfo(path).canonicalFilePath();
  return file.isEmpty() ? std::string() : file.toStdString();
}

}  // namespace

std::vector<InstalledApp> ReadInstalledApps() {
  std::vector<InstalledApp> apps;
  QSet<QString> ids;
  std::string locale = MessagesLocale();
  for (const QString& folder : ApplicationFolders()) {
    QStringList files;
    QDirIterator it(folder, {"*.desktop"}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) files << it.next();
    files.sort();
    for (const QString& path : files) {
      // The id is the path below the folder, its slashes made dashes.
      QString id = QDir(folder).relativeFilePath(path).replace('/', '-');
      if (ids.contains(id)) continue;
      ids.insert(id);
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      QByteArray text = file.read(kMaxEntryBytes);
      DesktopEntry entry = ParseDesktopEntry(
          std::string_view(text.constData(), static_cast<std::size_t>(text.size())), locale);
      if (!entry.application || entry.hidden || entry.name.empty()) continue;
      apps.push_back({entry.name, entry.icon, ProgramsOf(entry, ResolveOnPath), entry.no_display});
    }
  }
  return apps;
}

const InstalledApp* AppRunning(const std::vector<InstalledApp>& apps, std::string_view module) {
  const InstalledApp* hidden_match = nullptr;
  for (const InstalledApp& app : apps) {
    if (!RunsModule(app.programs, module)) continue;
    if (!app.no_display) return &app;
    if (hidden_match == nullptr) hidden_match = &app;
  }
  return hidden_match;
}
