#include "platform/kill_escalator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstdint>

#include "platform/proc_stat.h"

KillEscalator::KillEscalator(std::string proc_root)
    : proc_root_(std::move(proc_root)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

KillEscalator::~KillEscalator() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  std::uint64_t one = 1;
  if (write(wake_.get(), &one, sizeof one) < 0) {
    // Nothing to do: the thread also wakes at the next deadline.
  }
  if (thread_.joinable()) thread_.join();
}

void KillEscalator::Add(ProcessId task, UniqueFd pidfd, Clock::time_point deadline) {
  {
    std::lock_guard lock(mutex_);
    for (const Pending& pending : pending_) {
      if (pending.task == task) return;
    }
    pending_.push_back({task, std::move(pidfd), deadline});
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  std::uint64_t one = 1;
  if (write(wake_.get(), &one, sizeof one) < 0) {
    // The eventfd cannot overflow from a few writes; ignore.
  }
}

void KillEscalator::KillIfStillRunning(const Pending& pending) {
  if (pending.pidfd.valid()) {
    syscall(SYS_pidfd_send_signal, pending.pidfd.get(), SIGKILL, nullptr, 0);
    return;
  }
  UniqueFd proc(open(proc_root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc.valid()) return;
  if (StartTimeOf(proc.get(), pending.task.pid) == pending.task.start_time) {
    kill(pending.task.pid, SIGKILL);
  }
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
        KillIfStillRunning(pending_[i]);
        continue;
      }
      waiting.push_back(std::move(pending_[i]));
    }
    pending_ = std::move(waiting);
  }
}
