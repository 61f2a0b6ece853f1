#include "programs/desktop_session.h"

#include <algorithm>
#include <iterator>

namespace {

// The names Debian's packages give these programs' executables. A name cut
// to the kernel's 15 characters still starts with its whole form.
constexpr std::string_view kDesktopPrograms[] = {
    // display servers
    "Xorg", "X", "Xwayland", "Xvfb", "Xephyr", "Xnest", "Xvnc",
    // window managers, compositors and desktop shells
    "gnome-shell", "mutter", "kwin_x11", "kwin_wayland", "plasmashell", "xfwm4", "openbox", "marco",
    "muffin", "cinnamon", "metacity", "compiz", "fluxbox", "icewm", "i3", "sway", "weston", "labwc",
    "wayfire", "lxqt-panel", "xfdesktop", "pcmanfm-qt",
    // panels and bars
    "xfce4-panel", "mate-panel", "lxpanel", "tint2", "waybar", "polybar",
    // session managers
    "gnome-session-binary", "xfce4-session", "mate-session", "lxsession", "lxqt-session",
    "ksmserver", "startplasma-x11", "startplasma-wayland", "cinnamon-session",
    // notification daemons
    "dunst", "xfce4-notifyd", "mako",
    // the buses and the service manager
    "dbus-daemon", "dbus-broker", "dbus-broker-launch", "systemd", "init"};

constexpr std::size_t kKernelNameLength = 15;

bool SameProgram(std::string_view module, std::string_view name) {
  if (module == name) return true;
  return module.size() == kKernelNameLength && name.size() > module.size() &&
         name.substr(0, module.size()) == module;
}

}  // namespace

bool IsDesktopProgram(std::string_view module, std::span<const std::string> ancestors) {
  auto same = [&](std::string_view name) { return SameProgram(module, name); };
  return std::any_of(std::begin(kDesktopPrograms), std::end(kDesktopPrograms), same) ||
         std::any_of(ancestors.begin(), ancestors.end(), same);
}

std::string EndingDesktopProgramText(std::string_view module,
                                     std::span<const std::string> ancestors) {
  auto same = [&](std::string_view name) { return SameProgram(module, name); };
  bool ancestor = std::any_of(ancestors.begin(), ancestors.end(), same);
  return "Ending " + std::string(module) +
         (ancestor ? " ends the terminal Tarvok was started from" : " ends your desktop session");
}
