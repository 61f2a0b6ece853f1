// A process whose main thread ends while another runs on: once its second
// thread runs it prints "ready" and waits for SIGUSR1, then its main thread
// calls pthread_exit. The other thread runs until the process is killed.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace {

void* RunOn(void*) {
  for (;;) pause();
}

}  // namespace

int main() {
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  // Blocked in both threads, so that only the main thread's sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RunOn, nullptr) != 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&usr1, &signal);
  pthread_exit(nullptr);
}
