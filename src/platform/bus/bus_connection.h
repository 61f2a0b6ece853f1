#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ending/connection_cutter.h"
#include "platform/unique_fd.h"
#include "platform/wait_ready.h"

/// A reply, or an error, owned.
using BusMessage = std::unique_ptr<sd_bus_message, sd_bus_message* (*)(sd_bus_message*)>;

/// A client connection of its own to the D-Bus server at an address, made
/// with sd-bus. Every call waits at most until the connection's deadline.
/// The socket is registered with the ConnectionCutter installed on the
/// making thread, if any, so that another thread can end every wait on it.
class BusConnection {
 public:
  using Clock = std::chrono::steady_clock;

  /// Connects to `address`; not ok() when that fails at once, with the
  /// reason in error(). The server's greeting is waited for by the first
  /// call, or by Ready().
  BusConnection(const std::string& address, Clock::time_point deadline);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  [[nodiscard]] bool ok() const { return bus_ != nullptr; }
  /// Why the connection failed at once (a negative errno), 0 when it did not.
  [[nodiscard]] int error() const { return error_; }

  /// Waits, within the deadline, until the server has authenticated us and
  /// answered Hello. kTimedOut when the deadline came first, kFailed when
  /// the connection failed or was not made.
  [[nodiscard]] WaitResult Ready();

  /// The socket address of the server, in its bytes, once the socket is
  /// connected (within the deadline); empty for an unnamed one (a program's,
  /// unixexec:) or where it cannot be had.
  [[nodiscard]] std::string PeerAddress();

  /// Calls org.freedesktop.DBus.Peer.Ping on `destination`, within the
  /// deadline: kReady once it has answered, even with an error; kTimedOut
  /// when the deadline came first; kFailed when the connection failed.
  [[nodiscard]] WaitResult Ping(const char* destination);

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
  /// The reply to `call`, sent within the deadline; null with `*error`
  /// (a negative errno) where there is none.
  [[nodiscard]] BusMessage Send(sd_bus_message* call, int* error = nullptr);
  [[nodiscard]] std::uint64_t MicrosecondsLeft() const;

  Clock::time_point deadline_;
  int error_ = 0;
  sd_bus* bus_ = nullptr;
  UniqueFd watched_;  // our own copy of the socket, for the cutter
  std::unique_ptr<CutterRegistration> registered_;
};
