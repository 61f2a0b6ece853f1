/*
 * Turns desktop entries into applications whose program words are resolved to canonical paths,
 * then finds the one that runs a given module.
 */
#include "ui/chooser/installed_apps.h"

#include <QFileInfo>
#include <QStandardPaths>

#include "platform/files/application_entries.h"
#include "ui/to_qstring.h"

namespace {

// Links are followed to the real file; a word that leads to no existing file gives an empty
// string.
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
  for (const DesktopEntry& entry : ReadApplicationEntries()) {
    apps.push_back({entry.name, entry.icon, ProgramsOf(entry, ResolveOnPath), entry.no_display});
  }
  return apps;
}

// The result points into `apps`, so it lasts only while that vector is unchanged. A hidden match
// is held back until no menu entry has matched.
const InstalledApp* AppRunning(const std::vector<InstalledApp>& apps, std::string_view module) {
  const InstalledApp* hidden_match = nullptr;
  for (const InstalledApp& app : apps) {
    if (!RunsModule(app.programs, module)) continue;
    if (!app.no_display) return &app;
    if (hidden_match == nullptr) hidden_match = &app;
  }
  return hidden_match;
}
