#include "platform/session/bus_probe.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "platform/bus/bus_connection.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whether an entry of `address` is of a kind that sd-bus connects to;
// sd-bus passes over the others as if they were not there.
bool SpeaksAny(std::string_view address) {
  while (!address.empty()) {
    std::size_t semicolon = address.find(';');
    std::string_view entry = address.substr(0, semicolon);
    address =
        semicolon == std::string_view::npos ? std::string_view() : address.substr(semicolon + 1);
    for (std::string_view kind : {"unix:", "tcp:", "unixexec:"}) {
      if (entry.starts_with(kind)) return true;
    }
  }
  return false;
}

// How long a connection refused for a full backlog waits before the next try.
constexpr auto kBacklogPause = std::chrono::milliseconds(10);

}  // namespace

BusAnswer ProbeBus(std::string_view address, std::chrono::milliseconds deadline) {
  if (!SpeaksAny(address)) return address.empty() ? BusAnswer::kUnreachable : BusAnswer::kUnchecked;
  Clock::time_point end = Clock::now() + deadline;
  const std::string text(address);
  for (;;) {
    BusConnection bus(text, end);
    if (bus.error() == -EINVAL) return BusAnswer::kUnchecked;
    // A full backlog, as at a login where every program connects at once,
    // empties as the server takes connections; one that stays full until
    // the deadline has stopped taking them.
    if (bus.error() == -EAGAIN) {
      if (Clock::now() >= end) return BusAnswer::kSilent;
      std::this_thread::sleep_for(std::min<Clock::duration>(kBacklogPause, end - Clock::now()));
      continue;
    }
    WaitResult answer = bus.Ready();
    if (answer == WaitResult::kReady) answer = bus.Ping("org.freedesktop.DBus");
    switch (answer) {
      case WaitResult::kReady:
        return BusAnswer::kAnswered;
      case WaitResult::kTimedOut:
        return BusAnswer::kSilent;
      case WaitResult::kFailed:
        return BusAnswer::kUnreachable;
    }
  }
}
