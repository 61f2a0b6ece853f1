#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"

/// A session bus of the test's own, with the tests' configuration: a
/// dbus-daemon that lives as long as this does.
class PrivateBus {
 public:
  /// Listens where the tests' configuration says, or at `listen` (a D-Bus
  /// server address, such as "tcp:host=127.0.0.1,port=0") where given.
  explicit PrivateBus(const TempDir& dir, const std::string& listen = {});

  /// Its address, for DBUS_SESSION_BUS_ADDRESS.
  [[nodiscard]] const std::string& address() const { return address_; }
  /// "DBUS_SESSION_BUS_ADDRESS=ADDRESS", for a program started on it.
  [[nodiscard]] std::string AddressEnv() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
  ChildProcess& daemon() { return *daemon_; }

 private:
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};
