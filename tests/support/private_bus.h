#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"

/// A session bus of the test's own, with the tests' configuration: a
/// dbus-daemon that lives as long as this does.
class PrivateBus {
 public:
  explicit PrivateBus(const TempDir& dir);

  /// Its address, for DBUS_SESSION_BUS_ADDRESS.
  [[nodiscard]] const std::string& address() const { return address_; }
  /// "DBUS_SESSION_BUS_ADDRESS=ADDRESS", for a program started on it.
  [[nodiscard]] std::string AddressEnv() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
  ChildProcess& daemon() { return *daemon_; }

 private:
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};
