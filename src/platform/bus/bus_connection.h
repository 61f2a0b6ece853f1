#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ending/connection_cutter.h"
#include "platform/unique_fd.h"

/// A reply, or an error, owned.
using BusMessage = std::unique_ptr<sd_bus_message, sd_bus_message* (*)(sd_bus_message*)>;

/// A client connection of its own to the D-Bus server at an address, made
/// with sd-bus. Every call waits at most until the connection's deadline.
/// The socket is registered with the ConnectionCutter installed on the
/// making thread, if any, so that another thread can end every wait on it.
class BusConnection {
 public:
  using Clock = std::chrono::steady_clock;

  /// Connects to `address`; not ok() when that fails at once. The server's
  /// greeting is waited for by the first call.
  BusConnection(const std::string& address, Clock::time_point deadline);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  [[nodiscard]] bool ok() const { return bus_ != nullptr; }

  /// Calls `member` of `interface` on `path` at `destination`, with the
  /// arguments `append` adds to the message (none where it is empty).
  /// Returns the reply; null on an error reply, a failure, or once the
  /// deadline has passed.
  template <typename Append>
  [[nodiscard]] BusMessage Call(const char* destination, const char* path, const char* interface,
                                const char* member, Append append) {
    BusMessage call = NewCall(destination, path, interface, member);
    if (!call || append(call.get()) < 0) return Empty();
    return Send(call.get());
  }
  [[nodiscard]] BusMessage Call(const char* destination, const char* path, const char* interface,
                                const char* member) {
    return Call(destination, path, interface, member, [](sd_bus_message*) { return 0; });
  }

 private:
  [[nodiscard]] static BusMessage Empty() { return {nullptr, sd_bus_message_unref}; }
  [[nodiscard]] BusMessage NewCall(const char* destination, const char* path, const char* interface,
                                   const char* member);
  [[nodiscard]] BusMessage Send(sd_bus_message* call);
  /// Waits, within the deadline, until the server has greeted us.
  [[nodiscard]] bool Ready();
  [[nodiscard]] std::uint64_t MicrosecondsLeft() const;

  Clock::time_point deadline_;
  sd_bus* bus_ = nullptr;
  UniqueFd watched_;  // our own copy of the socket, for the cutter
  std::unique_ptr<CutterRegistration> registered_;
};
