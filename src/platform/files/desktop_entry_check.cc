/*
 * Has GIO load the file and takes a null result as its refusal.
 */
#include "platform/files/desktop_entry_check.h"

#include <gio/gdesktopappinfo.h>

bool GioAcceptsDesktopEntry(const std::string& path) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
  if (info == nullptr) return false;
  g_object_unref(info);
  return true;
}
