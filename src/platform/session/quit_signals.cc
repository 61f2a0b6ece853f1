#include "platform/session/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, or -1 once nobody reads it.
std::atomic<int> write_end{-1};

void OnQuitSignal(int signal) {
  int saved = errno;
  int fd = write_end.load();
  char byte = static_cast<char>(signal);
  if (fd >= 0 && write(fd, &byte, 1) < 0) {
    // A full pipe already says that a signal came.
  }
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe2");
  read_.Reset(ends[0]);
  write_.Reset(ends[1]);
  write_end.store(write_.get());

  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : kQuitSignals) {
    if (sigaction(signal, &action, nullptr) != 0)
      throw std::system_error(errno, std::generic_category(), "sigaction");
  }
}

QuitSignals::~QuitSignals() {
  // The handlers stay, writing nowhere: the descriptor's number may be
  // given to something else once it is closed.
  write_end.store(-1);
}

bool QuitSignals::Drain() {
  char bytes[16];
  bool any = false;
  while (read(read_.get(), bytes, sizeof bytes) > 0) any = true;
  return any;
}
