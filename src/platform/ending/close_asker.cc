#include "platform/ending/close_asker.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include "platform/proc/process_identity.h"
#include "platform/x11/x11_close.h"

CloseAsker::CloseAsker(std::string display, std::string proc_root, std::function<void()> answered)
    : display_(std::move(display)),
      proc_root_(std::move(proc_root)),
      answered_(std::move(answered)) {}

CloseAsker::~CloseAsker() { Stop(); }

bool CloseAsker::Ask(ProcessId task, std::shared_ptr<const UniqueFd> pidfd,
                     Clock::time_point deadline) {
  std::lock_guard lock(mutex_);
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
  work_.notify_one();
  return true;
}

void CloseAsker::GiveUp(const ProcessId& task) {
  std::lock_guard lock(mutex_);
  std::erase_if(queue_, [&](const Request& request) { return request.task == task; });
  if (current_ == task) {
    current_given_up_ = true;
    cutter_.Cut();
  }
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
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  stopping_ = false;
  answers_.clear();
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
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      request = std::move(queue_.front());
      queue_.pop_front();
      // An end whose close wait is over gets its SIGTERM without a word to
      // the server.
      if (Clock::now() >= request.deadline) continue;
      current_ = request.task;
      current_given_up_ = false;
      cutter_.Reset();
    }
    int asked = AskNow(request);
    bool answer;
    {
      std::lock_guard lock(mutex_);
      current_.reset();
      answer = !current_given_up_ && !stopping_;
      if (answer) {
        try {
          answers_.push_back({request.task, asked});
        } catch (const std::bad_alloc&) {
          answer = false;  // the SIGTERM comes at the end of the close wait all the same
        }
      }
    }
    if (answer) answered_();
  }
}

int CloseAsker::AskNow(const Request& request) {
  try {
    return AskWindowsToClose(display_, request.task.pid, [&] {
      return Clock::now() < request.deadline && StillRuns(proc_root_, request.task, *request.pidfd);
    });
  } catch (const std::exception&) {
    return 0;  // nothing was sent, or that cannot be told: the SIGTERM comes at once
  }
}
