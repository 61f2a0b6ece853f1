#include "platform/ending/signal_sender.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

SignalResult SendSignal(const ProcessId& process, const UniqueFd& pidfd, int signal) {
  // Never a process group, the caller's group or init, whatever the caller
  // was told.
  if (process.pid <= 1) return SignalResult::kGone;
  long sent = pidfd.valid() ? syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0)
                            : kill(process.pid, signal);
  if (sent == 0) return SignalResult::kSent;
  return errno == ESRCH ? SignalResult::kGone : SignalResult::kRefused;
}
