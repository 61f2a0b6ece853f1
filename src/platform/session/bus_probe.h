#pragma once

#include <chrono>
#include <string_view>

/// How a D-Bus server answered a probe.
enum class BusAnswer {
  kAnswered,     ///< it answered in time
  kSilent,       ///< it took the connection but did not answer in time
  kUnreachable,  ///< no server took the connection, it hung up or refused us
  kUnchecked,    ///< an address of no kind that the probe speaks
};

/// Connects to the D-Bus server at `address` as a client does, through
/// authentication and Hello, and pings the bus, waiting at most `deadline`
/// in all, every step included. No client gets anything done with a server
/// that cannot say this much, so a silent one would hold up every client
/// that connects.
///
/// The address's entries, separated by ";", are tried in order, as the
/// D-Bus library tries them: an entry whose server cannot be reached passes
/// the turn to the next. `unix:` (path= and abstract=), `tcp:` and
/// `unixexec:` entries are spoken; an address with none of them is
/// kUnchecked. A server whose backlog is full is asked again until the
/// deadline. Never blocks beyond the deadline, and leaves no descriptor or
/// process behind.
[[nodiscard]] BusAnswer ProbeBus(std::string_view address, std::chrono::milliseconds deadline);
