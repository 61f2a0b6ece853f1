/*
 * Runs work on a thread whose state can outlive its owner: the destructor joins a finished thread
 * or moves the state to a shared list, which the program's end drains.
 */
#include "ui/chooser/slow_reader.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

struct SlowReader::State {
  std::atomic<bool> done{false};
  std::thread thread;
};

namespace {

std::mutex stuck_mutex;
// Readers whose owner has gone while they read; guarded by stuck_mutex.
std::vector<std::unique_ptr<SlowReader::State>>& Stuck() {
  // Never destroyed, since destroying a thread that is still joinable would terminate the program.
  static auto* stuck = new std::vector<std::unique_ptr<SlowReader::State>>;
  return *stuck;
}

}  // namespace

SlowReader::SlowReader(std::function<void()> work) : state_(std::make_unique<State>()) {
  // The thread holds this pointer rather than `this`; the state keeps its heap address when its
  // ownership moves to the list.
  State* state = state_.get();
  state->thread = std::thread([state, work = std::move(work)] {
    work();
    state->done = true;
  });
}

SlowReader::~SlowReader() {
  if (!state_->thread.joinable()) return;
  if (state_->done) {
    state_->thread.join();
    return;
  }
  std::lock_guard lock(stuck_mutex);
  Stuck().push_back(std::move(state_));
}

void SlowReader::Wait() {
  if (state_->thread.joinable()) state_->thread.join();
}

int EndLeavingStuckReaders(int code) {
  std::lock_guard lock(stuck_mutex);
  for (auto& state : Stuck()) {
    if (!state->done) {
      std::fflush(nullptr);
      std::_Exit(code);
    }
    state->thread.join();
  }
  Stuck().clear();
  return code;
}
