#pragma once

#include "platform/unique_fd.h"

/// Turns SIGTERM, SIGINT and SIGHUP into a descriptor that becomes readable,
/// so that an event loop can end the program in its own time, finishing what
/// it has pending, where the signals' own action would end it at once.
///
/// One at a time. A signal that comes after it has gone is ignored, so that
/// the program's last steps are not cut short.
class QuitSignals {
 public:
  /// Installs the handlers. Throws std::system_error if it cannot.
  QuitSignals();
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  /// Readable once one of the signals has come.
  [[nodiscard]] int fd() const { return read_.get(); }
  /// Empties the descriptor; true when a signal had come.
  bool Drain();

 private:
  UniqueFd read_;
  UniqueFd write_;
};
