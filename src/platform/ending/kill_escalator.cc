#include "platform/ending/kill_escalator.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "platform/ending/signal_sender.h"
#include "platform/errno_error.h"
#include "platform/proc/process_identity.h"

namespace {

// A check that failed for want of descriptors or memory is tried again
// after this long, so that the SIGKILL still comes once they are back.
constexpr auto kRetry = std::chrono::milliseconds(100);

}  // namespace

KillEscalator::KillEscalator(std::string proc_root, Timing timing, Ended ended)
    : proc_root_(std::move(proc_root)),
      timing_(std::move(timing)),
      steps_(StepsOfAnEnd(timing_.close_wait, timing_.grace)),
      ended_(std::move(ended)),
      at_exit_([this] { Finish(); }) {
  if (!timing_.display.empty()) asker_.emplace(timing_.display, proc_root_, [this] { Wake(); });
}

KillEscalator::~KillEscalator() { Finish(); }

void KillEscalator::Start() {
  std::lock_guard lock(mutex_);
  try {
    if (!wake_.valid()) {
      wake_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
      if (!wake_.valid()) ThrowErrno();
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

void KillEscalator::Add(const HTASK& handle, ProcessId task, UniqueFd pidfd) {
  Start();
  {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : pending_) {
      if (entry.task == task) return;
    }
    pending_.push_back(
        {handle, task, std::make_shared<const UniqueFd>(std::move(pidfd)), {steps_, Clock::now()}});
  }
  Wake();
}

bool KillEscalator::Pending(const HTASK& handle) {
  std::lock_guard lock(mutex_);
  return std::any_of(pending_.begin(), pending_.end(), [&](const Entry& entry) {
    return entry.task.pid == handle.pid && StartedBefore(entry.task.start_time, handle.walk_moment);
  });
}

void KillEscalator::Finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  if (asker_) asker_->Stop();
  // The thread stops only here, so that a later Add starts it afresh.
  std::lock_guard lock(mutex_);
  stopping_ = false;
}

void KillEscalator::Wake() {
  if (!wake_.valid()) return;
  std::uint64_t one = 1;
  if (write(wake_.get(), &one, sizeof one) < 0) {
    // Nothing to do: an eventfd cannot overflow from a few writes.
  }
}

KillEscalator::Outcome KillEscalator::TakeStep(Entry& entry, Clock::time_point now) {
  switch (entry.course.Next()) {
    case EndStep::kAskToClose:
      return AskToClose(entry, now);
    case EndStep::kTerminate:
      return Terminate(entry, now);
    case EndStep::kKill:
      return Kill(entry, now);
  }
  return Outcome::kOver;
}

KillEscalator::Outcome KillEscalator::AskToClose(Entry& entry, Clock::time_point now) {
  if (!StillRuns(proc_root_, entry.task, *entry.pidfd)) return Outcome::kOver;
  if (StartAsking(entry, now)) {
    entry.course.StepTaken(now);
  } else {
    entry.course.StepSkipped(now);  // no window can be asked, so none is waited for
  }
  return Outcome::kGoesOn;
}

KillEscalator::Outcome KillEscalator::Terminate(Entry& entry, Clock::time_point now) {
  // The request is given up once the SIGTERM is due, answered or not.
  if (entry.asking && asker_) asker_->GiveUp(entry.task);
  entry.asking = false;
  if (!StillRuns(proc_root_, entry.task, *entry.pidfd)) return Outcome::kOver;
  switch (SendSignal(entry.task, *entry.pidfd, SIGTERM)) {
    case SignalResult::kSent:
      break;
    case SignalResult::kGone:
      return Outcome::kOver;
    case SignalResult::kRefused:
      return Outcome::kFailed;
  }
  // Wakes a stopped process so that it can act on the SIGTERM; should it
  // have ended meanwhile, the next poll tells.
  (void)SendSignal(entry.task, *entry.pidfd, SIGCONT);
  entry.course.StepTaken(now);
  return Outcome::kGoesOn;
}

KillEscalator::Outcome KillEscalator::Kill(Entry& entry, Clock::time_point now) {
  if (StillRuns(proc_root_, entry.task, *entry.pidfd)) {
    (void)SendSignal(entry.task, *entry.pidfd, SIGKILL);
  }
  entry.course.StepTaken(now);
  return Outcome::kOver;
}

bool KillEscalator::StartAsking(Entry& entry, Clock::time_point now) {
  if (!asker_) return false;
  // Asking is only a courtesy, which the signals do without.
  entry.asking = asker_->Ask(entry.task, entry.pidfd, now + steps_[0].wait);
  return entry.asking;
}

void KillEscalator::TakeAnswers(Clock::time_point now) {
  if (!asker_) return;
  for (const CloseAsker::Answer& answer : asker_->TakeAnswers()) {
    for (Entry* entry : polled_) {
      if (entry->task != answer.task || !entry->asking) continue;
      entry->asking = false;
      // A request that reached no window is not waited for.
      if (answer.asked == 0) entry->course.CutWait(now);
    }
  }
}

void KillEscalator::StopEscalating(Entry& entry, bool ended) {
  if (entry.asking && asker_) asker_->GiveUp(entry.task);
  entry.asking = false;
  entry.finished = true;
  if (ended && ended_) ended_(entry.handle);
}

void KillEscalator::Run() {
  // Named for whoever lists the program's threads (ps -L, top -H).
  pthread_setname_np(pthread_self(), "tarvok-ends");
  for (;;) {
    try {
      if (!PollAndEscalate()) return;
    } catch (const std::exception&) {
      // No memory for the round's lists: the entries stay, and the next round
      // takes their steps.
      std::this_thread::sleep_for(kRetry);
    }
  }
}

bool KillEscalator::PollAndEscalate() {
  std::optional<Clock::time_point> next;
  {
    std::lock_guard lock(mutex_);
    if (pending_.empty() && stopping_) return false;
    next = CollectPolled();
  }
  WaitForDueOrEnded(next);
  TakeDueSteps(Clock::now());
  std::lock_guard lock(mutex_);
  pending_.remove_if([](const Entry& entry) { return entry.finished; });
  return true;
}

std::optional<KillEscalator::Clock::time_point> KillEscalator::CollectPolled() {
  std::optional<Clock::time_point> next;
  fds_.assign(1, {wake_.get(), POLLIN, 0});
  polled_.clear();
  for (Entry& entry : pending_) {
    fds_.push_back({entry.pidfd->get(), POLLIN, 0});  // a negative fd is ignored by poll
    polled_.push_back(&entry);
    next = next ? std::min(*next, entry.course.Due()) : entry.course.Due();
  }
  return next;
}

void KillEscalator::WaitForDueOrEnded(std::optional<Clock::time_point> next) {
  int timeout = -1;
  if (next) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
  }
  poll(fds_.data(), fds_.size(), timeout);

  std::uint64_t drained;
  while (read(wake_.get(), &drained, sizeof drained) > 0) {
  }
}

void KillEscalator::TakeDueSteps(Clock::time_point now) {
  // The steps are taken without the lock; only this thread changes or
  // removes entries.
  TakeAnswers(now);
  for (std::size_t i = 0; i < polled_.size(); ++i) {
    Entry& entry = *polled_[i];
    bool ended = fds_[i + 1].revents & (POLLIN | POLLHUP | POLLERR);
    if (!ended && entry.course.Due() > now) continue;
    Outcome outcome = Outcome::kOver;
    try {
      if (!ended) outcome = TakeStep(entry, now);
    } catch (const std::exception&) {
      // Could not tell whether it still runs, or no memory or descriptors
      // for the step: tried again, so that the SIGKILL still comes.
      entry.course.PutOff(now + kRetry);
      continue;
    }
    if (outcome != Outcome::kGoesOn) StopEscalating(entry, outcome == Outcome::kOver);
  }
}
