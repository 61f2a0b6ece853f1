#include "platform/kill_escalator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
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

void WakeThrough(const UniqueFd& eventfd) {
  std::uint64_t one = 1;
  if (write(eventfd.get(), &one, sizeof one) < 0) {
    // Nothing to do: an eventfd cannot overflow from a few writes.
  }
}

// Whether `task` still runs: through `pidfd` where valid, otherwise by a
// fresh look at its start time. Throws TaskError when it cannot tell.
bool IsRunning(const std::string& proc_root, const ProcessId& task, const UniqueFd& pidfd) {
  if (pidfd.valid()) {
    pollfd ended{pidfd.get(), POLLIN, 0};
    return poll(&ended, 1, 0) == 0;
  }
  UniqueFd proc(open(proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc.valid()) throw TaskError(std::strerror(errno));
  return StartTimeOf(proc.get(), task.pid) == task.start_time;
}

}  // namespace

// What a close request's thread tells the escalator's: how many windows it
// asked, -1 while it is under way.
struct KillEscalator::CloseAsk {
  std::atomic<int> asked{-1};
};

void KillEscalator::AskInBackground(std::string display, ProcessId task, UniqueFd pidfd,
                                    std::string proc_root, Clock::time_point deadline,
                                    std::shared_ptr<CloseAsk> answer,
                                    std::shared_ptr<const UniqueFd> wake) {
  int asked = 0;
  try {
    asked = AskWindowsToClose(display, task.pid, [&] {
      return Clock::now() < deadline && IsRunning(proc_root, task, pidfd);
    });
  } catch (const std::exception&) {
    asked = 0;  // nothing was sent, or that cannot be told: the SIGTERM comes at once
  }
  answer->asked = asked;
  WakeThrough(*wake);
}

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
  try {
    if (!wake_) {
      UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
      if (!wake.valid()) throw TaskError(std::strerror(errno));
      wake_ = std::make_shared<const UniqueFd>(std::move(wake));
    }
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { Run(); });
  } catch (const TaskError&) {
    throw;
  } catch (const std::system_error& error) {
    throw TaskError(error.code().message());
  } catch (const std::exception& error) {
    throw TaskError(error.what());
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
  // The thread stops only here, so that a later Add starts it afresh.
  std::lock_guard lock(mutex_);
  stopping_ = false;
}

void KillEscalator::Wake() {
  if (wake_) WakeThrough(*wake_);
}

bool KillEscalator::StillRunning(const Pending& pending) const {
  return IsRunning(proc_root_, pending.task, pending.pidfd);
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
      if (!timing_.display.empty() && StartAsking(pending)) return true;
      [[fallthrough]];  // no window can be asked, so none is waited for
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

bool KillEscalator::StartAsking(Pending& pending) {
  UniqueFd pidfd;
  if (pending.pidfd.valid()) {
    pidfd.Reset(fcntl(pending.pidfd.get(), F_DUPFD_CLOEXEC, 0));
    if (!pidfd.valid()) throw TaskError(std::strerror(errno));
  }
  auto ask = std::make_shared<CloseAsk>();
  // The SIGTERM is set for the end of the close wait whatever the X server
  // does, and the request is given up once it is due.
  Clock::time_point due = Clock::now() + timing_.close_wait;
  try {
    std::thread(AskInBackground, timing_.display, pending.task, std::move(pidfd), proc_root_, due,
                ask, wake_)
        .detach();
  } catch (const std::system_error&) {
    return false;  // asking is only a courtesy, which the signals do without
  }
  pending.ask = std::move(ask);
  pending.next = Step::kTerminate;
  pending.due = due;
  return true;
}

void KillEscalator::Run() {
  for (;;) {
    try {
      if (!Turn()) return;
    } catch (const std::exception&) {
      // No memory for the turn's lists: the entries stay, and the next turn
      // takes their steps.
      std::this_thread::sleep_for(kRetry);
    }
  }
}

bool KillEscalator::Turn() {
  Clock::time_point next = Clock::time_point::max();
  {
    std::lock_guard lock(mutex_);
    if (pending_.empty() && stopping_) return false;
    fds_.assign(1, {wake_->get(), POLLIN, 0});
    polled_.clear();
    for (Pending& pending : pending_) {
      fds_.push_back({pending.pidfd.get(), POLLIN, 0});  // a negative fd is ignored by poll
      polled_.push_back(&pending);
      next = std::min(next, pending.due);
    }
  }
  int timeout = -1;
  if (next != Clock::time_point::max()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
    timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
  }
  poll(fds_.data(), fds_.size(), timeout);

  std::uint64_t drained;
  while (read(wake_->get(), &drained, sizeof drained) > 0) {
  }

  // The steps are taken without the lock; only this thread changes or
  // removes entries.
  Clock::time_point now = Clock::now();
  for (std::size_t i = 0; i < polled_.size(); ++i) {
    Pending& pending = *polled_[i];
    if (pending.ask && pending.ask->asked >= 0) {
      // A request that reached no window is not waited for.
      if (pending.ask->asked == 0) pending.due = now;
      pending.ask.reset();
    }
    bool ended = fds_[i + 1].revents & (POLLIN | POLLHUP | POLLERR);
    if (!ended && pending.due > now) continue;
    try {
      if (!ended && TakeStep(pending)) continue;
    } catch (const std::exception&) {
      // Could not tell whether it still runs, or no memory or descriptors
      // for the step: tried again, so that the SIGKILL still comes.
      pending.due = now + kRetry;
      continue;
    }
    pending.finished = true;
  }
  std::lock_guard lock(mutex_);
  pending_.remove_if([](const Pending& pending) { return pending.finished; });
  return true;
}
