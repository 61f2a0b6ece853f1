#pragma once

#include <functional>

#include "watch/session_lock.h"

/// A session lock set by hand; each change is told to the listener at once,
/// as the program's bus sources tell theirs.
class ManualLock final : public SessionLock {
 public:
  bool Locked() const override { return locked_; }
  void SetChangeListener(std::function<void()> listener) override {
    listener_ = std::move(listener);
  }
  void Set(bool locked) {
    if (locked == locked_) return;
    locked_ = locked;
    if (listener_) listener_();
  }

 private:
  bool locked_ = false;
  std::function<void()> listener_;
};
