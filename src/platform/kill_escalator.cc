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

KillEscalator::KillEscalator(std::string proc_root) : proc_root_(std::move(proc_root)) {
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

void KillEscalator::Add(HTASK task, UniqueFd pidfd, Clock::time_point deadline) {
  Start();
  {
    std::lock_guard lock(mutex_);
    for (const Pending& pending : pending_) {
      if (pending.task == task) return;
    }
    pending_.push_back({task, std::move(pidfd), deadline});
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

bool KillEscalator::KillIfStillRunning(const Pending& pending) {
  if (pending.pidfd.valid()) {
    syscall(SYS_pidfd_send_signal, pending.pidfd.get(), SIGKILL, nullptr, 0);
    return true;
  }
  UniqueFd proc(open(proc_root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc.valid()) return false;
  try {
    if (StartTimeOf(proc.get(), pending.task.pid) == pending.task.start_time) {
      kill(pending.task.pid, SIGKILL);
    }
  } catch (const TaskError&) {
    return false;
  }
  return true;
}

void KillEscalator::Run() {
  std::vector<pollfd> fds;
  for (;;) {
    Clock::time_point next = Clock::time_point::max();
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty() && stopping_) return;
      fds.assign(1, {wake_.get(), POLLIN, 0});
      for (const Pending& pending : pending_) {
        fds.push_back({pending.pidfd.get(), POLLIN, 0});  // a negative fd is ignored by poll
        next = std::min(next, pending.deadline);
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

    std::lock_guard lock(mutex_);
    Clock::time_point now = Clock::now();
    // fds[1..] were built from pending_ in order, and only this thread
    // removes entries, so the first fds.size() - 1 entries still line up.
    std::size_t polled = fds.size() - 1;
    std::vector<Pending> waiting;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      bool ended = i < polled && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR));
      if (ended) continue;
      if (pending_[i].deadline <= now) {
        if (KillIfStillRunning(pending_[i])) continue;
        pending_[i].deadline = now + kRetry;
      }
      waiting.push_back(std::move(pending_[i]));
    }
    pending_ = std::move(waiting);
  }
}
