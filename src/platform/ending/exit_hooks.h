#pragma once

#include <functional>

/// Work that must be done however the program ends. A normal return unwinds
/// the stack and runs destructors; a program that calls exit() (as Qt does
/// when the display goes away) never unwinds the stack that holds the
/// objects, so each registers here and exit() runs what is registered.
class ExitHook {
 public:
  /// Registers `run`, to be called once from exit() if the program calls it
  /// while this hook lives. `run` must not make or drop exit hooks.
  explicit ExitHook(std::function<void()> run);
  /// Unregisters; once it returns, `run` is not running and will not run.
  ~ExitHook();
  ExitHook(const ExitHook&) = delete;
  ExitHook& operator=(const ExitHook&) = delete;

 private:
  std::function<void()> run_;
};
