/*
 * Sends one D-Bus call carrying the target's PID and reports the count in the reply as the windows
 * asked. Each request makes its own connection, bounded by the target's deadline, and a failure at
 * any step gives the empty answer.
 */
#include "platform/bus/gnome_shell_close.h"

#include <cstdint>
#include <utility>

#include "platform/bus/bus_connection.h"

namespace {

class GnomeShellCloseRoute final : public CloseRoute {
 public:
  explicit GnomeShellCloseRoute(std::string address) : address_(std::move(address)) {}

  CloseAnswer Ask(const CloseTarget& target) override {
    // The PID travels unsigned: -1 would go out as 4294967295.
    if (target.pid <= 0) return {};
    BusConnection bus(address_, target.deadline);
    // Permission is checked after connecting, as close to the call as possible.
    if (!bus.ok() || !target.may_send()) return {};
    BusMessage reply =
        bus.Call("org.gnome.Shell", "/org/tarvok/Close", "org.tarvok.Close", "CloseWindowsOf",
                 [&](sd_bus_message* call) {
                   return sd_bus_message_append(call, "u", static_cast<std::uint32_t>(target.pid));
                 });
    std::uint32_t asked = 0;
    if (!reply || sd_bus_message_read(reply.get(), "u", &asked) <= 0) return {};
    return {.asked = static_cast<int>(asked), .questions = nullptr};
  }

 private:
  const std::string address_;
};

}  // namespace

std::unique_ptr<CloseRoute> MakeGnomeShellCloseRoute(std::string address) {
  return std::make_unique<GnomeShellCloseRoute>(std::move(address));
}
