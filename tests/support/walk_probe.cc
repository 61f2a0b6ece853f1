// Runs the watch over the real task list with a limit of zero, for tests
// that need the watching process itself to go by a name of their choosing:
// they start it from a copy so named.
//
//   walk_probe TARGET HELPER [--user-namespace]
//
// Starts HELPER, a copy of a long-running program, as its own child; with
// --user-namespace it then moves into a user namespace of its own in which
// it is root, as `unshare -r` does. Two ticks of the watch for TARGET follow.
// Exit status 0: the watch found HELPER and ended it with SIGTERM; 1: it
// did not; 77: no user namespace could be made.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/child_process.h"
#include "support/real_watch.h"
#include "support/user_namespace.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: walk_probe TARGET HELPER [--user-namespace]\n");
    return 2;
  }
  ChildProcess helper(argv[2]);
  if (argc > 3 && std::strcmp(argv[3], "--user-namespace") == 0 && !EnterUserNamespace()) {
    std::fprintf(stderr, "walk_probe: no user namespace: %s\n", std::strerror(errno));
    return 77;
  }

  RealWatch watch(argv[1], 0);
  watch.Tick();
  pid_t found = watch.state.TargetFound ? watch.state.FoundTask.pid : 0;
  watch.Tick();
  auto signal = helper.Reap(kEventBound);
  for (const std::string& message : watch.window.messages) {
    std::fprintf(stderr, "walk_probe: message: %s\n", message.c_str());
  }
  if (found != helper.pid() || signal != SIGTERM) {
    std::fprintf(stderr, "walk_probe: found %d, helper %d ended by signal %d\n", found,
                 helper.pid(), signal.value_or(-1));
    return 1;
  }
  return 0;
}
