// The two walks the figures compare, shared by the benchmark and the
// system-call count.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "platform/proc/proc_task_services.h"
#include "watch/find_target_task.h"

// At most 15 characters, so that pgrep -x takes it.
inline constexpr const char* kNoSuchTarget = "no-such-target";

/// Ours: one lookup for a text that matches nothing, so that every process
/// is examined.
inline bool OurWalk(ProcTaskServices& tasks) {
  MessagesOnlyOutputs window;
  HTASK task;
  return FindTargetTask(kNoSuchTarget, task, tasks, window);
}

/// About the least a lookup by executable name can do: list /proc and read
/// one link per process. Returns how many links could be read.
inline std::size_t ReferenceWalk() {
  char path[sizeof(dirent::d_name) + 16];
  char link[4096];
  std::size_t read = 0;
  DIR* dir = opendir("/proc");
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::snprintf(path, sizeof path, "/proc/%s/exe", entry->d_name);
    if (readlink(path, link, sizeof link) > 0) ++read;
  }
  closedir(dir);
  return read;
}
