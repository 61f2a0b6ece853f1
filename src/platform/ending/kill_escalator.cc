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

// The steady clock's reading, as the escalations keep their times.
std::chrono::nanoseconds SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      KillEscalator::Clock::now().time_since_epoch());
}

// Failures waiting to be reported; more at once means the reports go unread.
constexpr std::size_t kFailuresKept = 16;

}  // namespace

KillEscalator::KillEscalator(std::string proc_root, Timing timing, Ended ended,
                             Questioned questioned)
    : proc_root_(std::move(proc_root)),
      timing_(std::move(timing)),
      steps_(StepsOfAnEnd(timing_.close_wait, timing_.grace, timing_.question_wait)),
      escalator_(steps_, *this),
      ended_(std::move(ended)),
      questioned_(std::move(questioned)),
      at_exit_([this] { Finish(); }) {
  auto routes = MakeCloseRoutes(timing_.places);
  if (!routes.empty()) asker_.emplace(std::move(routes), proc_root_, [this] { Wake(); });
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
    for (const Escalation& escalation : pending_) {
      if (escalation.task == task) return;
    }
    pending_.push_back(escalator_.Start(handle, task, std::move(pidfd), SteadyNow()));
  }
  Wake();
}

bool KillEscalator::Pending(const HTASK& handle) {
  std::lock_guard lock(mutex_);
  return std::any_of(pending_.begin(), pending_.end(), [&](const Escalation& escalation) {
    return escalation.task.pid == handle.pid &&
           StartedBefore(escalation.task.start_time, handle.walk_moment);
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

bool KillEscalator::StillRuns(const Escalation& escalation) {
  return ::StillRuns(proc_root_, escalation.task, *escalation.pidfd);
}

SignalResult KillEscalator::Signal(const Escalation& escalation, int signal) {
  return SendSignal(escalation.task, *escalation.pidfd, signal);
}

bool KillEscalator::AskToClose(const Escalation& escalation, std::chrono::nanoseconds deadline) {
  if (!asker_) return false;
  return asker_->Ask(escalation.task, escalation.pidfd,
                     Clock::time_point(std::chrono::duration_cast<Clock::duration>(deadline)));
}

void KillEscalator::GiveUp(const Escalation& escalation) {
  if (asker_) asker_->GiveUp(escalation.task);
}

void KillEscalator::ProcessEnded(const HTASK& handle) {
  if (ended_) ended_(handle);
}

void KillEscalator::TakeAnswers(std::chrono::nanoseconds now) {
  if (!asker_) return;
  for (const CloseAsker::Answer& answer : asker_->TakeAnswers()) {
    for (Escalation* escalation : polled_) {
      if (escalation->task != answer.task) continue;
      if (!answer.question) {
        escalator_.Answered(*escalation, answer.asked, now);
      } else if (escalator_.Questioned(*escalation, answer.question->time_since_epoch()) &&
                 questioned_) {
        questioned_(escalation->handle, timing_.question_wait);
      }
    }
  }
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
      std::this_thread::sleep_for(Escalator::kRetry);
    }
  }
}

bool KillEscalator::PollAndEscalate() {
  std::optional<std::chrono::nanoseconds> next;
  {
    std::lock_guard lock(mutex_);
    if (pending_.empty() && stopping_) return false;
    next = CollectPolled();
  }
  WaitForDueOrEnded(next);
  TakeDueSteps(SteadyNow());
  std::lock_guard lock(mutex_);
  pending_.remove_if([this](Escalation& escalation) {
    if (escalation.finished && !escalation.failure.empty()) {
      // Kept for the next call about that process, which reports it; the
      // oldest goes first, as its process is the likeliest to have gone.
      if (failures_.size() == kFailuresKept) failures_.erase(failures_.begin());
      failures_.push_back({escalation.task, std::move(escalation.failure)});
    }
    return escalation.finished;
  });
  return true;
}

std::optional<std::string> KillEscalator::TakeFailure(const ProcessId& task) {
  std::lock_guard lock(mutex_);
  auto failure = std::find_if(failures_.begin(), failures_.end(),
                              [&](const Failure& failure) { return failure.task == task; });
  if (failure == failures_.end()) return std::nullopt;
  std::string cause = std::move(failure->cause);
  failures_.erase(failure);
  return cause;
}

std::optional<std::chrono::nanoseconds> KillEscalator::CollectPolled() {
  std::optional<std::chrono::nanoseconds> next;
  fds_.assign(1, {wake_.get(), POLLIN, 0});
  polled_.clear();
  for (Escalation& escalation : pending_) {
    fds_.push_back({escalation.pidfd->get(), POLLIN, 0});  // a negative fd is ignored by poll
    polled_.push_back(&escalation);
    next = next ? std::min(*next, escalation.course.Due()) : escalation.course.Due();
  }
  return next;
}

void KillEscalator::WaitForDueOrEnded(std::optional<std::chrono::nanoseconds> next) {
  int timeout = -1;
  if (next) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - SteadyNow());
    timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
  }
  if (poll(fds_.data(), fds_.size(), timeout) < 0 && errno != EINTR) {
    // No memory for the wait: nothing is known to have ended, and what is
    // due is still taken, after a pause rather than at once again.
    std::this_thread::sleep_for(Escalator::kRetry);
  }

  std::uint64_t drained;
  while (read(wake_.get(), &drained, sizeof drained) > 0) {
  }
}

void KillEscalator::TakeDueSteps(std::chrono::nanoseconds now) {
  // The steps are taken without the lock; only this thread changes or
  // removes escalations.
  TakeAnswers(now);
  for (std::size_t i = 0; i < polled_.size(); ++i) {
    bool ended = fds_[i + 1].revents & (POLLIN | POLLHUP | POLLERR);
    escalator_.Round(*polled_[i], ended, now);
  }
}
