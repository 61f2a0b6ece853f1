#include "platform/session/bus_probe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/unique_fd.h"
#include "platform/wait_ready.h"
#include "text/ascii.h"

namespace {

using Clock = std::chrono::steady_clock;

// A value of an address entry, its %XX escapes undone; nothing if one is
// broken.
std::optional<std::string> Unescape(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      text += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    int high = HexDigit(value[i + 1]);
    int low = HexDigit(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    text += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return text;
}

// The socket address of a "unix:" entry's keys; nothing for one the probe
// does not speak (dir=, tmpdir= and runtime= are for servers).
std::optional<std::pair<sockaddr_un, socklen_t>> UnixAddress(std::string_view keys) {
  std::optional<std::string> path;
  bool abstract = false;
  while (!keys.empty()) {
    std::size_t comma = keys.find(',');
    std::string_view pair = keys.substr(0, comma);
    keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view key = pair.substr(0, equals);
    if (key == "path" || key == "abstract") {
      path = Unescape(pair.substr(equals + 1));
      if (!path) return std::nullopt;
      abstract = key == "abstract";
    } else if (key != "guid") {
      return std::nullopt;
    }
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::size_t offset = abstract ? 1 : 0;
  if (!path || path->empty() || path->size() + offset >= sizeof address.sun_path) {
    return std::nullopt;
  }
  std::memcpy(address.sun_path + offset, path->data(), path->size());
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path->size() +
                                       (abstract ? 0 : 1));
  return std::pair{address, length};
}

// Whether the deadline came before `fd` was ready; a failed wait is not
// silence, and the next call on `fd` reports what is wrong.
bool TimedOut(int fd, short events, Clock::time_point end) {
  return WaitReady(fd, events, end) == WaitResult::kTimedOut;
}

// How long a connection refused for a full backlog waits before the next try.
constexpr auto kBacklogPause = std::chrono::milliseconds(10);

BusAnswer Ask(const sockaddr_un& address, socklen_t length, Clock::time_point end) {
  UniqueFd fd;
  for (;;) {
    fd.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return BusAnswer::kUnreachable;
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) break;
    if (errno != EAGAIN && errno != EINTR) return BusAnswer::kUnreachable;
    // A full backlog, as at a login where every program connects at once,
    // empties as the server takes connections; one that stays full until
    // the deadline has stopped taking them.
    if (Clock::now() >= end) return BusAnswer::kSilent;
    std::this_thread::sleep_for(std::min<Clock::duration>(kBacklogPause, end - Clock::now()));
  }
  // The byte that carries the credentials, then a request to list the
  // mechanisms, which a server answers with REJECTED and the list.
  static constexpr char kRequest[] = "\0AUTH\r\n";
  std::size_t sent = 0;
  while (sent < sizeof kRequest - 1) {
    ssize_t n = send(fd.get(), kRequest + sent, sizeof kRequest - 1 - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (TimedOut(fd.get(), POLLOUT, end)) return BusAnswer::kSilent;
    } else if (n < 0 && errno != EINTR) {
      return BusAnswer::kUnreachable;
    }
  }
  for (;;) {
    if (TimedOut(fd.get(), POLLIN, end)) return BusAnswer::kSilent;
    char reply[256];
    ssize_t n = recv(fd.get(), reply, sizeof reply, 0);
    if (n > 0) return BusAnswer::kAnswered;
    if (n == 0) return BusAnswer::kUnreachable;
    if (errno != EAGAIN && errno != EINTR) return BusAnswer::kUnreachable;
  }
}

}  // namespace

BusAnswer ProbeBus(std::string_view address, std::chrono::milliseconds deadline) {
  Clock::time_point end = Clock::now() + deadline;
  BusAnswer last = BusAnswer::kUnreachable;
  while (!address.empty()) {
    std::size_t semicolon = address.find(';');
    std::string_view entry = address.substr(0, semicolon);
    address =
        semicolon == std::string_view::npos ? std::string_view() : address.substr(semicolon + 1);
    if (entry.empty()) continue;
    if (!entry.starts_with("unix:")) return BusAnswer::kUnchecked;
    auto unix_address = UnixAddress(entry.substr(5));
    if (!unix_address) return BusAnswer::kUnchecked;
    last = Ask(unix_address->first, unix_address->second, end);
    if (last != BusAnswer::kUnreachable) return last;
  }
  return last;
}
