#include "platform/ending/close_routes.h"

#include <cstdlib>

#include "platform/bus/gnome_shell_close.h"
#include "platform/bus/kwin_close.h"
#include "platform/bus/session_bus_close.h"
#include "platform/bus/sway_close.h"
#include "platform/session/session_bus_check.h"
#include "platform/x11/x11_close.h"

CloseRoutePlaces CloseRoutePlaces::FromEnvironment() {
  const char* sway = std::getenv("SWAYSOCK");
  return {DisplayFromEnvironment(), SessionBusAddress(), sway != nullptr ? sway : ""};
}

std::vector<std::unique_ptr<CloseRoute>> MakeCloseRoutes(const CloseRoutePlaces& places) {
  std::vector<std::unique_ptr<CloseRoute>> routes;
  if (!places.display.empty()) routes.push_back(MakeX11CloseRoute(places.display));
  // GNOME Shell's close is its windows' close buttons, as the X11 route's
  // is; before the program's own connections, one of which may never answer
  // and so hold the route list until the close wait is over. It answers 0
  // in a session without the shell or its extension.
  if (!places.session_bus.empty()) routes.push_back(MakeGnomeShellCloseRoute(places.session_bus));
  if (!places.session_bus.empty()) routes.push_back(MakeSessionBusCloseRoute(places.session_bus));
  if (!places.sway_socket.empty()) routes.push_back(MakeSwayCloseRoute(places.sway_socket));
  if (!places.session_bus.empty()) routes.push_back(MakeKWinCloseRoute(places.session_bus));
  return routes;
}
