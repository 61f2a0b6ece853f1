#pragma once

#include <string>

/// The session bus's address as the D-Bus library finds it without starting
/// a bus: DBUS_SESSION_BUS_ADDRESS, or else the socket $XDG_RUNTIME_DIR/bus
/// where it exists; empty when there is neither.
[[nodiscard]] std::string SessionBusAddress();

/// Run before Qt starts, which talks to the session bus from the window's
/// first drawing on (its accessibility bridge) and waits for its answers.
/// Asks the session bus whether it answers within a second, through
/// authentication, Hello and a Ping (ProbeBus). Our own parts connect to
/// it off the window's thread; this guards Qt's, which do not. When it takes
/// the connection and stays silent, DBUS_SESSION_BUS_ADDRESS is pointed at
/// nothing, so that no part of the program waits for it, one line on stderr
/// says that the program runs without it, and false is returned. True
/// otherwise: the bus answers, or fails at once, which holds up nobody.
[[nodiscard]] bool SessionBusAnswers();
