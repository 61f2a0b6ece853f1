#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

struct sd_bus;

/// What an event loop waits for on one bus connection before it calls
/// LockSources::Process() for it.
struct BusWait {
  int fd = -1;         ///< -1 once the connection has gone
  bool write = false;  ///< also until it can be written to
  /// At most this long; none when nothing on the bus has a deadline.
  std::optional<std::chrono::milliseconds> timeout;
};

/// Whether the session is locked, as the lock sources on the buses say:
/// logind's LockedHint of this session on the system bus, and the GNOME and
/// the freedesktop screen savers (GetActive, ActiveChanged) on the session
/// bus. The session is locked while any of them says so.
///
/// A source that is not on its bus counts as unlocked, silently; one that
/// does not answer within a second counts as unlocked and is told of once;
/// where no source at all is found, one line says that the lock cannot be
/// seen. A source that leaves the bus counts as unlocked from then on, and
/// one that comes to it is asked again.
///
/// Never waits: the owner drives each bus from its own event loop, waiting
/// as Wait() says and calling Process(), all on one thread.
class LockSources {
 public:
  /// Gets a line for the user, without its end of line.
  using Tell = std::function<void(std::string_view)>;

  /// Opens the system bus ($DBUS_SYSTEM_BUS_ADDRESS, or the standard one)
  /// and the session bus ($DBUS_SESSION_BUS_ADDRESS, or $XDG_RUNTIME_DIR/bus)
  /// where they are, and asks each source. `changed` runs from Process()
  /// after each change of Locked().
  LockSources(std::function<void()> changed, Tell tell);
  ~LockSources();
  LockSources(const LockSources&) = delete;
  LockSources& operator=(const LockSources&) = delete;

  [[nodiscard]] bool Locked() const;
  /// How many sources say that the session is locked, 0 to 3.
  [[nodiscard]] int LockedSources() const;

  /// The buses: 0 the system bus, 1 the session bus.
  static constexpr std::size_t kBuses = 2;
  /// What to wait for on `bus`; fd -1 when it is not open.
  [[nodiscard]] BusWait Wait(std::size_t bus) const;
  /// Handles what has come on `bus`: answers, signals, calls whose time is
  /// up. A connection that fails is closed and its sources count as
  /// unlocked.
  void Process(std::size_t bus);

 private:
  struct Impl;
  [[nodiscard]] sd_bus* Bus(std::size_t bus) const;
  std::unique_ptr<Impl> impl_;
};
