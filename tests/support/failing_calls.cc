/*
 * Stands between the test program and a few system calls: each __wrap_ function either fails with
 * a chosen errno or hands the call on to its __real_ counterpart. The FailingCalls methods only
 * set the atomics below, which the wrappers read on whatever thread makes the call. That state
 * belongs to the program, not to an object, so destroying one FailingCalls also ends what another
 * has set.
 */
#include "support/failing_calls.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/pidfd.h"

extern "C" {
int __real_poll(pollfd* fds, nfds_t nfds, int timeout);
int __real_kill(pid_t pid, int signal);
int __real_pidfd_send_signal(int pidfd, int signal, siginfo_t* info, unsigned int flags);
ssize_t __real_readlinkat(int dir, const char* path, char* buffer, size_t size);
dirent* __real_readdir(DIR* dir);
dirent64* __real_readdir64(DIR* dir);
}

namespace {

std::atomic<int> poll_failures{0};
std::atomic<int> poll_error{0};
std::atomic<int> refused_signal{0};
std::atomic<int> signal_error{0};
std::atomic<int> readdir_countdown{-1};  // entries left before the failure; -1: none comes
std::atomic<int> readdir_error{0};
std::string counted_link;  // set while no walk runs
std::atomic<bool> counting_links{false};
std::atomic<int> link_reads{0};

// Whether a call counted by `failures` is to fail; sets errno to `error`
// where it is.
bool CountedFailure(std::atomic<int>& failures, const std::atomic<int>& error) {
  int left = failures.load();
  while (left != 0) {
    // A failed exchange reloads `left`, so two threads cannot both take the last failure. From 2,
    // two calls fail and the third passes; -1 is not counted down.
    if (left < 0 || failures.compare_exchange_weak(left, left - 1)) {
      errno = error.load();
      return true;
    }
  }
  return false;
}

bool SignalRefused(int signal) {
  // Signal 0 only probes for a process, and 0 in refused_signal means that none is refused.
  if (signal == 0 || signal != refused_signal.load()) return false;
  errno = signal_error.load();
  return true;
}

bool ReaddirFails() {
  int left = readdir_countdown.load();
  while (left >= 0) {
    if (readdir_countdown.compare_exchange_weak(left, left - 1)) {
      // With 2 entries, the calls see 2, 1 and 0: two pass, the third fails and leaves -1.
      if (left > 0) return false;
      errno = readdir_error.load();
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {
int __wrap_poll(pollfd* fds, nfds_t nfds, int timeout) {
  return CountedFailure(poll_failures, poll_error) ? -1 : __real_poll(fds, nfds, timeout);
}
int __wrap_kill(pid_t pid, int signal) {
  return SignalRefused(signal) ? -1 : __real_kill(pid, signal);
}
int __wrap_pidfd_send_signal(int pidfd, int signal, siginfo_t* info, unsigned int flags) {
  return SignalRefused(signal) ? -1 : __real_pidfd_send_signal(pidfd, signal, info, flags);
}
ssize_t __wrap_readlinkat(int dir, const char* path, char* buffer, size_t size) {
  if (counting_links && path == counted_link) ++link_reads;
  return __real_readlinkat(dir, path, buffer, size);
}
dirent* __wrap_readdir(DIR* dir) { return ReaddirFails() ? nullptr : __real_readdir(dir); }
dirent64* __wrap_readdir64(DIR* dir) { return ReaddirFails() ? nullptr : __real_readdir64(dir); }
}

void FailingCalls::CountLinkReads(const std::string& path) {
  // Counting stops while the string changes, because the wrapper compares it without a lock.
  counting_links = false;
  counted_link = path;
  link_reads = 0;
  counting_links = true;
}

int FailingCalls::LinkReads() const { return link_reads; }

FailingCalls::~FailingCalls() {
  poll_failures = 0;
  refused_signal = 0;
  readdir_countdown = -1;
  counting_links = false;
}

void FailingCalls::FailPolls(int error, int times) {
  // The error is stored before the count that arms it, so a failing call finds its errno ready.
  poll_error = error;
  poll_failures = times;
}

void FailingCalls::RefuseSignal(int signal, int error) {
  signal_error = error;
  refused_signal = signal;
}

void FailingCalls::FailReaddir(int error, int entries) {
  readdir_error = error;
  readdir_countdown = entries;
}
