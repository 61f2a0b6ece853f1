#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "watch/task_services.h"

/// A scripted task list. Ended tasks leave the list, as a real process would,
/// unless `survive_termination` is set.
class FakeTaskServices final : public TaskServices {
 public:
  struct Task {
    HTASK handle;
    std::string module;
  };

  std::vector<Task> tasks;
  bool readable = true;
  bool survive_termination = false;
  std::vector<HTASK> terminated;
  int walks = 0;

  void Add(std::int32_t pid, std::string module) {
    tasks.push_back({{pid, static_cast<std::uint64_t>(pid) * 100}, std::move(module)});
  }

  bool TaskFirst(TASKENTRY& entry) override {
    ++walks;
    next_ = 0;
    if (!readable || entry.dwSize != sizeof(TASKENTRY)) return false;
    return TaskNext(entry);
  }

  bool TaskNext(TASKENTRY& entry) override {
    if (next_ >= tasks.size()) return false;
    const Task& task = tasks[next_++];
    entry.hTask = task.handle;
    std::strncpy(entry.szModule, task.module.c_str(), kMaxModule);
    entry.szModule[kMaxModule] = '\0';
    return true;
  }

  void TerminateApp(HTASK task, std::uint16_t flags) override {
    EXPECT_EQ(flags, NO_UAE_BOX);
    terminated.push_back(task);
    if (survive_termination) return;
    std::erase_if(tasks, [&](const Task& t) { return t.handle == task; });
  }

 private:
  std::size_t next_ = 0;
};
