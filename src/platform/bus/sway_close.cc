/*
 * Sends one kill command for a process over the compositor's IPC socket and reads the verdict from
 * the one reply. Each Ask() makes its own non-blocking connection, and the helpers wait for
 * readiness only up to the target's deadline. A failure at any step gives 0, as does a reply
 * without success, so the caller sees only whether the request was taken.
 */
#include "platform/bus/sway_close.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/ending/connection_cutter.h"
#include "platform/unique_fd.h"
#include "platform/wait_ready.h"

namespace {

using Clock = CloseTarget::Clock;

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::uint32_t kRunCommand = 0;
// The magic, then length and type: 6 + 4 + 4 = 14 bytes, in both directions.
constexpr std::size_t kHeader = kMagic.size() + 2 * sizeof(std::uint32_t);
// A reply to one command is a line of JSON; more is not a reply of ours.
constexpr std::uint32_t kLongestReply = 1 << 16;

// A send may take only part of the data, so the view shrinks until it is empty. EAGAIN waits for
// room, EINTR tries again. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
bool SendAll(int fd, std::string_view data, Clock::time_point end) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      if (WaitReady(fd, POLLOUT, end) != WaitResult::kReady) return false;
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool ReceiveAll(int fd, char* data, std::size_t size, Clock::time_point end) {
  while (size > 0) {
    ssize_t n = recv(fd, data, size, 0);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0) {
      // The peer closed before all was read; a partial reply is of no use.
      return false;
    } else if (errno == EAGAIN) {
      if (WaitReady(fd, POLLIN, end) != WaitResult::kReady) return false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

UniqueFd Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero, which the zeroed address supplies. A longer
  // one is refused, since a cut path would name another socket.
  if (path.empty() || path.size() >= sizeof address.sun_path) return UniqueFd();
  std::memcpy(address.sun_path, path.data(), path.size());
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.valid() &&
      connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fd.Reset();
  }
  return fd;
}

class SwayCloseRoute final : public CloseRoute {
 public:
  explicit SwayCloseRoute(std::string socket) : socket_(std::move(socket)) {}

  CloseAnswer Ask(const CloseTarget& target) override { return {AskOnce(target), nullptr}; }

 private:
  int AskOnce(const CloseTarget& target) {
    UniqueFd fd = Connect(socket_);
    if (!fd.valid()) return 0;
    // Declared after `fd`, so it is destroyed first, while the descriptor is still open.
    CutterRegistration registered(fd.get());
    if (registered.cut() || !target.may_send()) return 0;
    std::string command = "[pid=" + std::to_string(target.pid) + " shell=\"xdg_shell\"] kill";
    std::string message(kMagic);
    // The protocol takes its integers in the host's byte order, so the bytes are copied as they
    // lie in memory.
    auto append = [&](std::uint32_t value) {
      message.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    append(static_cast<std::uint32_t>(command.size()));
    append(kRunCommand);
    message += command;
    if (!SendAll(fd.get(), message, target.deadline)) return 0;

    char header[kHeader];
    if (!ReceiveAll(fd.get(), header, sizeof header, target.deadline) ||
        std::string_view(header, kMagic.size()) != kMagic) {
      return 0;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, header + kMagic.size(), sizeof length);
    // Checked before the buffer is made, so the peer's number cannot ask for up to 4 GiB.
    if (length > kLongestReply) return 0;
    std::string reply(length, '\0');
    if (!ReceiveAll(fd.get(), reply.data(), reply.size(), target.deadline)) return 0;
    // `[ { "success": true } ]`, or false with "No matching node" where
    // the process has no toplevel.
    std::size_t success = reply.find("\"success\"");
    if (success == std::string::npos) return 0;
    // Skips the 9 characters of `"success"`, quotes included, then the colon and blanks. In
    // `"success": true` that lands on the "t".
    std::size_t value = reply.find_first_not_of(" \t\n:", success + 9);
    // 1 means that the command was accepted, however many windows it matched.
    return value != std::string::npos && reply.compare(value, 4, "true") == 0 ? 1 : 0;
  }

  const std::string socket_;
};

}  // namespace

std::unique_ptr<CloseRoute> MakeSwayCloseRoute(std::string socket) {
  return std::make_unique<SwayCloseRoute>(std::move(socket));
}
