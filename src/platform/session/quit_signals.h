#pragma once

#include "platform/unique_fd.h"

/// Turns SIGTERM, SIGINT and SIGHUP into a descriptor that becomes readable,
/// so that an event loop can end the program in its own time, finishing what
/// it has pending, where the signals' own action would end it at once.
///
/// The signals are blocked in the calling thread, which must be the
/// program's only one: every thread started later inherits the block, so
/// that no signal interrupts a thread's calls or runs a handler there; they
/// wait for the descriptor. One at a time. The block stays once it has
/// gone, so that a later signal does not cut the program's last steps short.
class QuitSignals {
 public:
  /// Blocks the signals and opens the descriptor. Throws std::system_error
  /// if it cannot.
  QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  /// Readable once one of the signals has come.
  [[nodiscard]] int fd() const { return fd_.get(); }
  /// Empties the descriptor; true when a signal had come.
  bool Drain();

 private:
  UniqueFd fd_;
};
