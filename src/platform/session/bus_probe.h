#pragma once

#include <chrono>
#include <string_view>

/// How a D-Bus server answered a probe.
enum class BusAnswer {
  kAnswered,     ///< it answered in time
  kSilent,       ///< it took the connection but did not answer in time
  kUnreachable,  ///< no server took the connection, or it hung up
  kUnchecked,    ///< an address of a kind the probe does not speak
};

/// Asks the D-Bus server at `address` to name its ways of authenticating,
/// the first thing a client says to it, and waits at most `deadline` in all
/// for its answer. No client gets that far with a server that cannot say
/// this much, so a silent one would hold up every client that connects.
///
/// The address's entries, separated by ";", are tried in order, as the
/// D-Bus library tries them: an entry whose server cannot be reached passes
/// the turn to the next. `unix:path=` and `unix:abstract=` are spoken; an
/// entry of another kind makes the whole kUnchecked. Never blocks beyond
/// the deadline, and opens no descriptor that it does not close.
[[nodiscard]] BusAnswer ProbeBus(std::string_view address, std::chrono::milliseconds deadline);
