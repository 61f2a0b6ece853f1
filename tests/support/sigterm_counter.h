#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"

/// A running sigterm_counter under the name `name` in `dir`, which outlives
/// SIGTERM and logs each one it is sent; it is ready to count once made.
class CountingTarget {
 public:
  CountingTarget(const TempDir& dir, const std::string& name, std::vector<std::string> env = {});

  /// When each SIGTERM so far came, in the order they came.
  [[nodiscard]] std::vector<std::chrono::steady_clock::time_point> Sigterms() const;

  ChildProcess& process() { return *process_; }

 private:
  std::filesystem::path log_;
  std::unique_ptr<ChildProcess> process_;
};
