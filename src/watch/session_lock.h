#pragma once

#include <functional>

/// Whether the user's session is locked, as the desktop tells it. Abstract
/// so that the core holds no bus code: the program follows the buses, tests
/// lock and unlock by hand.
class SessionLock {
 public:
  virtual ~SessionLock() = default;

  /// True while the session is locked.
  [[nodiscard]] virtual bool Locked() const = 0;
  /// `listener` runs on the watch's thread after each change of Locked();
  /// an empty one stops the calls. There is one listener at a time.
  virtual void SetChangeListener(std::function<void()> listener) = 0;
};

/// A session that is never locked, for a watch that is given no lock.
[[nodiscard]] inline SessionLock& NeverLocked() {
  class Never final : public SessionLock {
    bool Locked() const override { return false; }
    void SetChangeListener(std::function<void()>) override {}
  };
  static Never never;
  return never;
}
