#include "support/user_namespace.h"

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

bool Write(const char* path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.close();
  return static_cast<bool>(file);
}

}  // namespace

bool EnterUserNamespace() {
  uid_t uid = geteuid();
  gid_t gid = getegid();
  // setgroups must be refused before an unprivileged process may map its group.
  return unshare(CLONE_NEWUSER) == 0 && Write("/proc/self/setgroups", "deny") &&
         Write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         Write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}
