#pragma once

#include <memory>
#include <string>

#include "platform/ending/close_route.h"

/// Asks a program to quit through its own connections to the session bus:
/// those whose unique name (":1.N") the bus daemon, from the socket's
/// credentials, says the target's process holds. A well-known name is never
/// called, since its owner can change between the lookup and the call, and
/// another copy of the program may own it. On each such connection, the
/// first that the program offers:
///  - a Qt main window (`/APP/MainWindow_N` with `org.qtproject.Qt.QWidget`)
///    is asked to close, as its own close button would, so that it asks
///    about unsaved work;
///  - `/MainApplication`'s `org.qtproject.Qt.QCoreApplication.quit`;
///  - a GApplication's `quit` action (`org.gtk.Actions`, found by
///    introspection from `/`), where `List` offers one.
/// Stops after the first connection that took a request.
[[nodiscard]] std::unique_ptr<CloseRoute> MakeSessionBusCloseRoute(std::string address);
