#include "platform/session/quit_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace {

// Whether `signal` is blocked in a thread started now.
bool BlockedInANewThread(int signal) {
  bool blocked = false;
  std::thread([&] {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    blocked = sigismember(&mask, signal) == 1;
  }).join();
  return blocked;
}

// No thread runs a handler or has a call cut short: each signal waits for
// the descriptor, which tells of it once; after it has gone, a signal is
// not acted on at all.
TEST(QuitSignals, EveryLaterThreadLeavesTheSignalsToTheDescriptor) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    QuitSignals caught;
    EXPECT_TRUE(BlockedInANewThread(signal));
    EXPECT_FALSE(caught.Drain());
    ASSERT_EQ(kill(getpid(), signal), 0);
    pollfd readable{caught.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 60000), 1);
    EXPECT_TRUE(caught.Drain());
    EXPECT_FALSE(caught.Drain());
  }
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);  // would end the test, were it acted on
}

}  // namespace
