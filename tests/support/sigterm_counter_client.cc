/*
 * Starts the counter with its output in a log file and waits for its "ready" line; Sigterms reads
 * that log afresh on each call.
 */
#include <sstream>
#include <stdexcept>

#include "support/sigterm_counter.h"

CountingTarget::CountingTarget(const TempDir& dir, const std::string& name,
                               std::vector<std::string> env)
    : log_(dir.path() / (name + ".log")) {
  process_ = std::make_unique<ChildProcess>(
      dir.HelperExecutable(name, SIGTERM_COUNTER),
      ChildProcess::Options{.args = {}, .env = std::move(env), .output = log_});
  if (!PollUntil(kEventBound, [&] { return FileText(log_).starts_with("ready\n"); })) {
    throw std::runtime_error("the counting target did not get ready");
  }
}

std::vector<std::chrono::steady_clock::time_point> CountingTarget::Sigterms() const {
  std::vector<std::chrono::steady_clock::time_point> times;
  std::istringstream lines(FileText(log_));
  std::string word;
  long long at = 0;
  while (lines >> word) {
    // Passes over the "ready" line.
    if (word != "TERM" || !(lines >> at)) continue;
    // The number is the counter's own steady_clock tick count, so it converts back without
    // scaling.
    times.emplace_back(std::chrono::steady_clock::duration(at));
  }
  return times;
}
