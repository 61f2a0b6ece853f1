/*
 * Explains in one line why Qt could not open a display. CurrentDisplayFacts gathers environment
 * variables and plugin files, and DescribeDisplayProblem turns those facts into text without
 * looking at the system itself, so it can be given any combination of them.
 */
#include "ui/start/display_problem.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <cstdlib>
#include <initializer_list>

namespace {

// An unset variable and an empty one both give an empty string; getenv's null must not reach the
// std::string constructor.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Where Qt looks for platform plugins, in the same places it searches.
QStringList PlatformPluginFolders() {
  QStringList folders;
  QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
  // This variable names the plugin folder itself, whereas the roots below need "/platforms" added.
  if (!own.isEmpty()) folders << own;
  QStringList roots =
      qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
  roots << QLibraryInfo::path(QLibraryInfo::PluginsPath);
  for (const QString& root : roots) folders << root + "/platforms";
  return folders;
}

// One of the files in one of the folders is enough. Only existence is checked, not whether the
// plugin loads.
bool HasPlugin(const QStringList& folders, std::initializer_list<const char*> files) {
  for (const QString& folder : folders) {
    for (const char* file : files) {
      if (QFileInfo::exists(folder + '/' + file)) return true;
    }
  }
  return false;
}

// Reports the first cause that applies: variable unset, then plugin missing, then display out of
// reach.
std::string Clause(const char* variable, const std::string& value, bool plugin,
                   const char* plugin_name, const char* package) {
  if (value.empty()) return std::string(variable) + " is not set";
  std::string set = std::string(variable) + "=" + value;
  if (!plugin)
    return set + " is set but " + plugin_name + " is not installed (Debian: " + package + ")";
  return set + " could not be reached";
}

}  // namespace

std::string DescribeDisplayProblem(const DisplayFacts& facts) {
  // Without QT_QPA_PLATFORM, Qt tries Wayland (where it is offered) and
  // then X11; with it, only what it names.
  bool any = facts.platform.empty();
  // A substring match, so "wayland-egl" counts, and "wayland;xcb" selects both systems.
  bool wayland = any || facts.platform.find("wayland") != std::string::npos;
  bool x11 = any || facts.platform.find("xcb") != std::string::npos;
  std::string prefix = any ? "" : "QT_QPA_PLATFORM=" + facts.platform;
  // For example "QT_QPA_PLATFORM=offscreen could not be started".
  if (!wayland && !x11) return prefix + " could not be started";
  if (any && facts.display.empty() && facts.wayland_display.empty())
    return "DISPLAY and WAYLAND_DISPLAY are not set";

  std::string wayland_clause = Clause("WAYLAND_DISPLAY", facts.wayland_display,
                                      facts.wayland_plugin, "Qt's Wayland plugin", "qt6-wayland");
  // A relative Wayland display name is looked up in XDG_RUNTIME_DIR; an absolute path does without
  // it. The emptiness test must come first, since front() needs a character.
  if (!facts.wayland_display.empty() && facts.wayland_plugin && facts.runtime_dir.empty() &&
      facts.wayland_display.front() != '/')
    wayland_clause += " (XDG_RUNTIME_DIR is not set)";
  std::string x11_clause =
      Clause("DISPLAY", facts.display, facts.x11_plugin, "Qt's X11 plugin", "qt6-qpa-plugins");
  std::string text;
  // With only DISPLAY set, X11 leads; with both set or neither, Wayland does.
  if (wayland && x11) {
    // The display that is set, and so the likelier intent, comes first.
    bool wayland_first = !facts.wayland_display.empty() || facts.display.empty();
    text = wayland_first ? wayland_clause + ", and " + x11_clause
                         : x11_clause + ", and " + wayland_clause;
  } else {
    text = wayland ? wayland_clause : x11_clause;
  }
  // With platform "xcb", DISPLAY ":0" and the plugin present this gives "QT_QPA_PLATFORM=xcb:
  // DISPLAY=:0 could not be reached".
  return prefix.empty() ? text : prefix + ": " + text;
}

DisplayFacts CurrentDisplayFacts() {
  QStringList folders = PlatformPluginFolders();
  // Designated initialisers must keep the order in which DisplayFacts declares its fields.
  return {.display = Variable("DISPLAY"),
          .wayland_display = Variable("WAYLAND_DISPLAY"),
          .runtime_dir = Variable("XDG_RUNTIME_DIR"),
          .platform = Variable("QT_QPA_PLATFORM"),
          .x11_plugin = HasPlugin(folders, {"libqxcb.so"}),
          .wayland_plugin = HasPlugin(folders, {"libqwayland-generic.so", "libqwayland-egl.so"})};
}
