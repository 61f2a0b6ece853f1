#include "platform/kill_escalator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/proc_stat.h"
#include "platform/x11_close.h"

namespace {

// A check that failed for want of descriptors or memory is tried again
// after this long, so that the SIGKILL still comes once they are back.
constexpr auto kRetry = std::chrono::milliseconds(100);

// Every escalator alive, for the exit hook.
struct Live {
  std::mutex mutex;
  std::vector<KillEscalator*> escalators;
};

Live& LiveEscalators() {
  static Live live;
  return live;
}

void FinishAllAtExit() {
  Live& live = LiveEscalators();
  std::lock_guard lock(live.mutex);
  for (KillEscalator* escalator : live.escalators) escalator->Finish();
}

void Register(KillEscalator* escalator) {
  // Registered after the list was built, so exit() runs the hook while the
  // list still stands.
  static const bool hooked = (LiveEscalators(), std::atexit(FinishAllAtExit) == 0);
  (void)hooked;
  Live& live = LiveEscalators();
  std::lock_guard lock(live.mutex);
  live.escalators.push_back(escalator);
}

void Unregister(KillEscalator* escalator) {
  Live& live = LiveEscalators();
  std::lock_guard lock(live.mutex);
  std::erase(live.escalators, escalator);
}

}  // namespace

KillEscalator::KillEscalator(std::string proc_root, Timing timing)
    : proc_root_(std::move(proc_root)), timing_(std::move(timing)) {
  Register(this);
}

KillEscalator::~KillEscalator() {
  Unregister(this);
  Finish();
}

void KillEscalator::Start() {
  std::lock_guard lock(mutex_);
  if (!wake_.valid()) {
    wake_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_.valid()) throw TaskError(std::strerror(errno));
  }
  if (thread_.joinable()) return;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& error) {
    throw TaskError(error.code().message());
  }
}

void KillEscalator::Add(ProcessId task, UniqueFd pidfd, Step next) {
  Start();
  {
    std::lock_guard lock(mutex_);
    for (const Pending& pending : pending_) {
      if (pending.task == task) return;
    }
    Clock::time_point due = Clock::now();
    if (next == Step::kKill) due += timing_.grace;
    pending_.push_back({task, std::move(pidfd), next, due});
  }
  Wake();
}

void KillEscalator::Finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
}

void KillEscalator::Wake() {
  std::uint64_t one = 1;
  if (write(wake_.get(), &one, sizeof one) < 0) {
    // Nothing to do: an eventfd cannot overflow from a few writes, and
    // without one there is no thread to wake.
  }
}

bool KillEscalator::StillRunning(const Pending& pending) const {
  if (pending.pidfd.valid()) {
    pollfd ended{pending.pidfd.get(), POLLIN, 0};
    return poll(&ended, 1, 0) == 0;
  }
  UniqueFd proc(open(proc_root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc.valid()) throw TaskError(std::strerror(errno));
  return StartTimeOf(proc.get(), pending.task.pid) == pending.task.start_time;
}

bool KillEscalator::Signal(const Pending& pending, int signal) const {
  if (!StillRunning(pending)) return false;
  if (pending.pidfd.valid()) {
    return syscall(SYS_pidfd_send_signal, pending.pidfd.get(), signal, nullptr, 0) == 0;
  }
  return kill(pending.task.pid, signal) == 0;
}

bool KillEscalator::TakeStep(Pending& pending) {
  switch (pending.next) {
    case Step::kAsk:
      if (!StillRunning(pending)) return false;
      if (AskWindowsToClose(timing_.display, pending.task.pid) > 0) {
        pending.next = Step::kTerminate;
        pending.due = Clock::now() + timing_.close_wait;
        return true;
      }
      [[fallthrough]];  // no window was asked, so none is waited for
    case Step::kTerminate:
      if (!Signal(pending, SIGTERM)) return false;
      // Wakes a stopped process so that it can act on the SIGTERM; should it
      // have ended meanwhile, the next poll tells.
      (void)Signal(pending, SIGCONT);
      pending.next = Step::kKill;
      pending.due = Clock::now() + timing_.grace;
      return true;
    case Step::kKill:
      (void)Signal(pending, SIGKILL);
      return false;
  }
  return false;
}

void KillEscalator::Run() {
  std::vector<pollfd> fds;
  std::vector<Pending*> polled;
  for (;;) {
    Clock::time_point next = Clock::time_point::max();
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty() && stopping_) return;
      fds.assign(1, {wake_.get(), POLLIN, 0});
      polled.clear();
      for (Pending& pending : pending_) {
        fds.push_back({pending.pidfd.get(), POLLIN, 0});  // a negative fd is ignored by poll
        polled.push_back(&pending);
        next = std::min(next, pending.due);
      }
    }
    int timeout = -1;
    if (next != Clock::time_point::max()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    poll(fds.data(), fds.size(), timeout);

    std::uint64_t drained;
    while (read(wake_.get(), &drained, sizeof drained) > 0) {
    }

    // The steps are taken without the lock, since a close request waits on
    // the X server; only this thread changes or removes entries.
    Clock::time_point now = Clock::now();
    std::vector<const Pending*> done;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      Pending& pending = *polled[i];
      bool ended = fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR);
      if (!ended && pending.due > now) continue;
      try {
        if (!ended && TakeStep(pending)) continue;
      } catch (const TaskError&) {
        pending.due = now + kRetry;  // could not tell whether it still runs
        continue;
      }
      done.push_back(&pending);
    }
    std::lock_guard lock(mutex_);
    pending_.remove_if([&](const Pending& pending) {
      return std::find(done.begin(), done.end(), &pending) != done.end();
    });
  }
}
