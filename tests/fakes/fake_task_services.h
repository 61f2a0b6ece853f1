#pragma once

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "watch/task_services.h"

/// A scripted task list. Ended tasks leave the list, as a real process would,
/// unless `survive_termination` is set. `throw_on_walk` makes a walk raise,
/// as an error inside a handler would; a non-empty `walk_error` makes the
/// walk fail with that cause after its first task, as one that cannot look
/// at a task does; a non-empty `termination_error` makes TerminateApp fail
/// with that cause, after recording the call. Each end that does not fail
/// is over at once: the listener hears of it within TerminateApp, also for a
/// task that survives, as one sent SIGKILL that the kernel cannot take away
/// would. Handles in `ending` are those an earlier end is still ending.
/// With `ends_take_time` an end is taken on instead: the task stays listed
/// and in `ending`, and its end is over at FinishEnds(). Question() tells
/// the watch that an ending task asks its user something.
class FakeTaskServices final : public TaskServices {
 public:
  struct Task {
    HTASK handle;
    std::string module;
  };

  std::vector<Task> tasks;
  bool readable = true;
  bool survive_termination = false;
  bool throw_on_walk = false;
  std::string walk_error;
  std::string termination_error;
  std::vector<HTASK> terminated;
  std::vector<HTASK> ending;
  bool ends_take_time = false;
  std::vector<std::uint16_t> termination_flags;
  int walks = 0;

  void Add(std::int32_t pid, std::string module) {
    tasks.push_back({{pid, static_cast<std::uint64_t>(pid) * 100}, std::move(module)});
  }

  bool TaskFirst(TASKENTRY& entry) override {
    ++walks;
    next_ = 0;
    read_ = false;
    if (throw_on_walk) throw std::runtime_error("the walk failed");
    if (!readable || entry.dwSize != sizeof(TASKENTRY)) return false;
    read_ = true;
    return TaskNext(entry);
  }

  bool TaskListRead() const override { return read_; }

  bool TaskNext(TASKENTRY& entry) override {
    if (next_ >= tasks.size()) return false;
    if (next_ > 0 && !walk_error.empty()) throw TaskError(walk_error);
    const Task& task = tasks[next_++];
    entry.hTask = task.handle;
    std::strncpy(entry.szModule, task.module.c_str(), kMaxModule);
    entry.szModule[kMaxModule] = '\0';
    return true;
  }

  void TerminateApp(HTASK task, std::uint16_t flags) override {
    terminated.push_back(task);
    termination_flags.push_back(flags);
    if (!termination_error.empty()) throw TaskError(termination_error);
    if (ends_take_time) {
      ending.push_back(task);
      return;
    }
    if (!survive_termination) {
      std::erase_if(tasks, [&](const Task& t) { return t.handle == task; });
    }
    if (listener_.listen) listener_.listen(task);
  }

  /// The ends taken on are over: their tasks leave the list, and the
  /// listener hears of each.
  void FinishEnds() {
    for (const HTASK& task : std::exchange(ending, {})) {
      std::erase_if(tasks, [&](const Task& t) { return t.handle == task; });
      if (listener_.listen) listener_.listen(task);
    }
  }

  bool Ending(HTASK task) override {
    return std::find(ending.begin(), ending.end(), task) != ending.end();
  }

  void SetEndListener(EndListener listener) override { listener_.listen = std::move(listener); }
  void SetQuestionListener(QuestionListener listener) override {
    listener_.questions = std::move(listener);
  }

  /// The program of `task`, on its way out, asks its user something.
  void Question(HTASK task, std::chrono::seconds wait) {
    if (listener_.questions) listener_.questions(task, wait);
  }

 private:
  std::size_t next_ = 0;
  bool read_ = false;
  // The watch's, set when it is made: a test that resets the list by
  // assigning a fresh one keeps it.
  struct Kept {
    EndListener listen;
    QuestionListener questions;
    Kept() = default;
    Kept(const Kept&) {}
    Kept& operator=(const Kept&) { return *this; }
  } listener_;
};
