#include "platform/proc/thread_count.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

bool HasOtherThreads(int proc_dir, std::int32_t pid) {
  // /proc gives a process's task folder a link count of 2 plus its threads,
  // an ended main thread among them: this costs one stat and no descriptor.
  std::string path = std::to_string(pid) + "/task";
  struct stat task {};
  return fstatat(proc_dir, path.c_str(), &task, 0) == 0 && task.st_nlink > 3;
}
