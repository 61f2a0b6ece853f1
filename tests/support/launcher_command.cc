/*
 * Parses the text in memory as a key file and passes its Exec string to ExecCommand; both GLib
 * objects are freed on each return path.
 */
#include "support/launcher_command.h"

#include <glib.h>

#include <memory>

#include "platform/files/application_entries.h"

std::vector<std::string> LauncherCommand(std::string_view text) {
  std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)> file(g_key_file_new(), g_key_file_unref);
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    return {};
  }
  std::unique_ptr<gchar, decltype(&g_free)> exec(
      g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC,
                            nullptr),
      g_free);
  // A missing group or key leaves exec null.
  return exec == nullptr ? std::vector<std::string>() : ExecCommand(exec.get());
}
