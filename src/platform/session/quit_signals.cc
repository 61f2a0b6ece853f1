/*
 * Blocks three signals and collects them through a signalfd, which the constructor opens and
 * Drain() reads until nothing is left.
 */
#include "platform/session/quit_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

QuitSignals::QuitSignals() {
  sigset_t quit;
  sigemptyset(&quit);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&quit, signal);
  if (int error = pthread_sigmask(SIG_BLOCK, &quit, nullptr); error != 0) {
    throw std::system_error(error, std::generic_category(), "pthread_sigmask");
  }
  // Non-blocking, so that the loop in Drain() ends with a failed read once no signal is queued,
  // instead of hanging there.
  fd_.Reset(signalfd(-1, &quit, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!fd_.valid()) throw std::system_error(errno, std::generic_category(), "signalfd");
}

bool QuitSignals::Drain() {
  signalfd_siginfo infos[4];
  bool any = false;
  while (read(fd_.get(), infos, sizeof infos) > 0) any = true;
  return any;
}
