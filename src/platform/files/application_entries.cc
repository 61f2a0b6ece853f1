#include "platform/files/application_entries.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

struct AppInfoListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

std::string TakeText(char* text) {
  std::unique_ptr<char, decltype(&g_free)> owned(text, g_free);
  return text == nullptr ? std::string() : std::string(text);
}

// GIO gives an absolute Icon as a file and any other as a theme's name
// (with a stray ".png", ".svg" or ".xpm" taken off, as menus do).
std::string IconOf(GAppInfo* info) {
  GIcon* icon = g_app_info_get_icon(info);
  if (icon != nullptr && G_IS_FILE_ICON(icon)) {
    return TakeText(g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon))));
  }
  if (icon != nullptr && G_IS_THEMED_ICON(icon)) {
    const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
    if (names != nullptr && names[0] != nullptr) return names[0];
  }
  return {};
}

}  // namespace

std::vector<DesktopEntry> ReadApplicationEntries() {
  std::unique_ptr<GList, AppInfoListFree> all(g_app_info_get_all());
  std::vector<std::pair<std::string, DesktopEntry>> found;
  for (GList* item = all.get(); item != nullptr; item = item->next) {
    if (!G_IS_DESKTOP_APP_INFO(item->data)) continue;
    GAppInfo* info = G_APP_INFO(item->data);
    GDesktopAppInfo* desktop = G_DESKTOP_APP_INFO(item->data);
    DesktopEntry entry;
    // The Name key itself: GIO's name for an entry without one is made up.
    entry.name = TakeText(g_desktop_app_info_get_locale_string(desktop, "Name"));
    if (entry.name.empty()) continue;
    entry.icon = IconOf(info);
    const char* exec = g_app_info_get_commandline(info);
    if (exec != nullptr) entry.command = ExecCommand(exec);
    entry.try_exec = TakeText(g_desktop_app_info_get_string(desktop, "TryExec"));
    const char* wm_class = g_desktop_app_info_get_startup_wm_class(desktop);
    if (wm_class != nullptr) entry.wm_class = wm_class;
    // NoDisplay, and OnlyShowIn or NotShowIn against $XDG_CURRENT_DESKTOP.
    entry.no_display = !g_app_info_should_show(info);
    const char* id = g_app_info_get_id(info);
    found.emplace_back(id == nullptr ? std::string() : std::string(id), std::move(entry));
  }
  // GIO lists them in no set order; the first that runs a program names it.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DesktopEntry> entries;
  entries.reserve(found.size());
  for (auto& [id, entry] : found) entries.push_back(std::move(entry));
  return entries;
}

std::vector<std::string> ExecCommand(std::string_view exec) {
  // Launchers expand field codes before they undo the quoting, so "%%" is
  // one "%" inside quotes too, and a code standing alone leaves no word.
  std::string text;
  text.reserve(exec.size());
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] != '%' || i + 1 == exec.size()) {
      text += exec[i];
    } else if (exec[++i] == '%') {
      text += '%';
    }
  }
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(text.c_str(), nullptr, &argv, nullptr)) return {};
  std::unique_ptr<gchar*, decltype(&g_strfreev)> owned(argv, g_strfreev);
  std::vector<std::string> words;
  for (gchar** word = argv; *word != nullptr; ++word) words.emplace_back(*word);
  if (words.empty() || words.front().empty()) return {};
  return words;
}
