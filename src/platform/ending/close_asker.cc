#include "platform/ending/close_asker.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>

#include "platform/proc/process_identity.h"

CloseAsker::CloseAsker(std::vector<std::unique_ptr<CloseRoute>> routes, std::string proc_root,
                       std::function<void()> answered)
    : routes_(std::move(routes)),
      proc_root_(std::move(proc_root)),
      answered_(std::move(answered)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CloseAsker::~CloseAsker() { Stop(); }

bool CloseAsker::Ask(ProcessId task, std::shared_ptr<const UniqueFd> pidfd,
                     Clock::time_point deadline) {
  {
    std::lock_guard lock(mutex_);
    if (!wake_.valid()) return false;  // no descriptor was left for it
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    try {
      queue_.push_back({task, std::move(pidfd), deadline});
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  work_.notify_one();
  Wake();
  return true;
}

void CloseAsker::GiveUp(const ProcessId& task) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](const Request& request) { return request.task == task; });
    try {
      given_up_.push_back(task);
    } catch (const std::bad_alloc&) {
      // Its watch ends at its deadline all the same.
    }
    if (current_ == task) {
      current_given_up_ = true;
      cutter_.Cut();
    }
  }
  Wake();
}

std::vector<CloseAsker::Answer> CloseAsker::TakeAnswers() {
  std::lock_guard lock(mutex_);
  return std::exchange(answers_, {});
}

void CloseAsker::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    if (current_) cutter_.Cut();
  }
  work_.notify_one();
  Wake();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  stopping_ = false;
  answers_.clear();
  given_up_.clear();
}

void CloseAsker::Wake() {
  if (!wake_.valid()) return;
  std::uint64_t one = 1;
  if (write(wake_.get(), &one, sizeof one) < 0) {
    // Nothing to do: an eventfd cannot overflow from a few writes.
  }
}

void CloseAsker::DropGivenUp() {
  for (const ProcessId& task : given_up_) {
    std::erase_if(watches_, [&](const Watch& watch) { return watch.task == task; });
  }
  given_up_.clear();
}

void CloseAsker::Answered(Answer answer) {
  bool told;
  {
    std::lock_guard lock(mutex_);
    current_.reset();
    told = !current_given_up_ && !stopping_;
    if (told) {
      try {
        answers_.push_back(answer);
      } catch (const std::bad_alloc&) {
        told = false;  // the SIGTERM comes at the end of the close wait all the same
      }
    }
  }
  if (told) answered_();
}

void CloseAsker::Run() {
  pthread_setname_np(pthread_self(), "tarvok-close");
  // A connection that the server closed, or that was cut while xcb was
  // writing to it, would end the whole program with SIGPIPE; blocked on
  // this thread, the signal stays pending here and the write fails instead.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  ConnectionCutter::InstallOnThisThread(&cutter_);
  for (;;) {
    Request request;
    {
      std::unique_lock lock(mutex_);
      if (watches_.empty()) work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      DropGivenUp();
      if (stopping_) {
        lock.unlock();
        watches_.clear();  // their connections close on this thread, where they were made
        return;
      }
      if (queue_.empty()) {
        lock.unlock();
        WatchForQuestions();
        continue;
      }
      request = std::move(queue_.front());
      queue_.pop_front();
      // An end whose close wait is over gets its SIGTERM without a word to
      // the server.
      if (Clock::now() >= request.deadline) continue;
      current_ = request.task;
      current_given_up_ = false;
      cutter_.Reset();
    }
    CloseAnswer answer = AskNow(request);
    if (answer.questions) {
      try {
        watches_.push_back({request.task, request.deadline, std::move(answer.questions)});
      } catch (const std::bad_alloc&) {
        // Then a question is not waited for.
      }
    }
    Answered({request.task, answer.asked, std::nullopt});
  }
}

void CloseAsker::WatchForQuestions() {
  std::erase_if(watches_, [](const Watch& watch) { return Clock::now() >= watch.deadline; });
  if (watches_.empty()) return;
  std::vector<pollfd> fds;
  Clock::time_point next = Clock::time_point::max();
  bool unread = false;
  try {
    fds.push_back({wake_.get(), POLLIN, 0});
    for (const Watch& watch : watches_) {
      fds.push_back({watch.questions->fd(), POLLIN, 0});
      next = std::min(next, watch.deadline);
      unread = unread || watch.unread;
    }
  } catch (const std::bad_alloc&) {
    watches_.clear();  // the questions are not waited for
    return;
  }
  auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
  int timeout = unread ? 0 : static_cast<int>(std::max<std::int64_t>(0, left.count()));
  int ready = poll(fds.data(), fds.size(), timeout);
  if (ready < 0) {
    // Interrupted, or no memory for the wait: the watches end rather than
    // spin on a failing call.
    if (errno != EINTR) watches_.clear();
    return;
  }
  std::uint64_t drained;
  while (read(wake_.get(), &drained, sizeof drained) > 0) {
  }
  std::vector<ProcessId> news;
  try {
    for (std::size_t i = 0; i < watches_.size(); ++i) {
      if (fds[i + 1].revents != 0 || watches_[i].unread) news.push_back(watches_[i].task);
    }
  } catch (const std::bad_alloc&) {
    return;  // read on the next turn
  }
  for (const ProcessId& task : news) {
    {
      std::lock_guard lock(mutex_);
      DropGivenUp();
      if (stopping_) return;
      current_ = task;
      current_given_up_ = false;
      cutter_.Reset();
    }
    auto watch = std::find_if(watches_.begin(), watches_.end(),
                              [&](const Watch& watch) { return watch.task == task; });
    QuestionWatch::News said = QuestionWatch::News::kNone;
    if (watch != watches_.end()) {
      watch->unread = false;
      said = watch->questions->Read();
    }
    if (said != QuestionWatch::News::kNone) watches_.erase(watch);
    if (said == QuestionWatch::News::kQuestion) {
      Answered({task, 0, Clock::now()});
    } else {
      std::lock_guard lock(mutex_);
      current_.reset();
    }
  }
}

CloseAnswer CloseAsker::AskNow(const Request& request) {
  CloseTarget target{request.task.pid, request.deadline, [&] {
                       try {
                         return Clock::now() < request.deadline &&
                                StillRuns(proc_root_, request.task, *request.pidfd);
                       } catch (const std::exception&) {
                         return false;  // it cannot be told: nothing is sent
                       }
                     }};
  for (const auto& route : routes_) {
    // A program asked by one route may be asking its user whether to save;
    // told to quit by the next, it would not wait for the answer.
    CloseAnswer answer = route->Ask(target);
    if (answer.asked > 0) return answer;
    if (!target.may_send()) return {};
  }
  return {};  // nothing reached it: the SIGTERM comes at once
}
