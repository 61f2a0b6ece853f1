// A target that outlives SIGTERM and counts it: for each SIGTERM it writes
// one line to stdout with the steady clock's reading in nanoseconds. It
// writes "ready" once it counts, and runs until SIGKILL.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

volatile sig_atomic_t received = 0;

void Count(int) { received = received + 1; }

}  // namespace

int main() {
  struct sigaction action {};
  action.sa_handler = Count;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &old);
  std::printf("ready\n");
  std::fflush(stdout);
  int written = 0;
  for (;;) {
    // Unblocked only while it waits, so that no SIGTERM goes uncounted
    // between the check and the wait.
    while (written == received) sigsuspend(&old);
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (; written < received; ++written) std::printf("TERM %lld\n", static_cast<long long>(now));
    std::fflush(stdout);
  }
}
