#pragma once

#include <string>

/// Makes chosen calls of the code under test fail, as the system may make
/// them fail, and counts some, through the linker's --wrap of the test program (see
/// tests/CMakeLists.txt). Each failure holds while its FailingCalls lives;
/// every call passes through untouched otherwise.
class FailingCalls {
 public:
  FailingCalls() = default;
  /// Every call passes through again.
  ~FailingCalls();
  FailingCalls(const FailingCalls&) = delete;
  FailingCalls& operator=(const FailingCalls&) = delete;

  /// The next `times` calls of poll() fail with `error`; -1 fails every one.
  void FailPolls(int error, int times);
  /// Every `signal` sent through kill() or pidfd_send_signal() fails with
  /// `error`; other signals pass.
  void RefuseSignal(int signal, int error);
  /// From now on, counts the readlinkat() calls for `path` (relative to
  /// their folder), which is not to change while a call may be made.
  void CountLinkReads(const std::string& path);
  /// How many have been counted.
  [[nodiscard]] int LinkReads() const;
  /// The readdir() after the next `entries` ones fails with `error`, once.
  void FailReaddir(int error, int entries);
};
