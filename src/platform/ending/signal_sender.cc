#include "platform/ending/signal_sender.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pidfd.h"

SignalResult SendSignal(const ProcessId& process, const UniqueFd& pidfd, int signal) {
  // Never a process group, the caller's group or init, whatever the caller
  // was told.
  if (process.pid <= 1) return SignalResult::kGone;
  int sent = pidfd.valid() ? pidfd_send_signal(pidfd.get(), signal, nullptr, 0)
                           : kill(process.pid, signal);
  if (sent == 0) return SignalResult::kSent;
  return errno == ESRCH ? SignalResult::kGone : SignalResult::kRefused;
}
