/*
 * Runs the callbacks of ExitHook objects still alive at exit(), in registration order, from one
 * atexit handler.
 */
#include "platform/ending/exit_hooks.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::function<void()>*> hooks;
};

Registry& Hooks() {
  static Registry registry;
  return registry;
}

void RunAll() {
  Registry& registry = Hooks();
  std::lock_guard lock(registry.mutex);
  // The lock is held throughout, so a callback must not create or destroy an ExitHook, which takes
  // the same mutex.
  for (std::function<void()>* run : registry.hooks) (*run)();
  registry.hooks.clear();
}

}  // namespace

ExitHook::ExitHook(std::function<void()> run) : run_(std::move(run)) {
  // Registered after the registry was built, so exit() runs the hooks while
  // the registry still stands.
  static const bool hooked = (Hooks(), std::atexit(RunAll) == 0);
  (void)hooked;
  Registry& registry = Hooks();
  std::lock_guard lock(registry.mutex);
  registry.hooks.push_back(&run_);
}

ExitHook::~ExitHook() {
  Registry& registry = Hooks();
  std::lock_guard lock(registry.mutex);
  // Matches by address, and waits out a RunAll() on another thread before run_ is destroyed.
  std::erase(registry.hooks, &run_);
}
