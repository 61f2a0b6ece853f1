#pragma once

#include <functional>
#include <memory>

/// A thread for reading what may never answer: a file on a stopped FUSE or
/// network folder, which no open or read can be made to give up. It runs
/// `work` once. Its owner never waits for it to finish: when the owner goes,
/// a finished thread is joined there, and one still reading is kept in a
/// list of the program's own, which EndLeavingStuckReaders() reads at its
/// end.
class SlowReader {
 public:
  explicit SlowReader(std::function<void()> work);
  /// Joins the thread if it has finished, else hands it to the program's list.
  ~SlowReader();
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;

  /// Waits until `work` has returned; for tests, whose files always answer.
  void Wait();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

/// The program's exit code `code`, after joining the readers that have
/// finished; while one is still stuck in a read, the process ends here with
/// `code` (its output flushed, no destructors run), since nothing could end
/// that read: the kernel ends the thread with the process.
int EndLeavingStuckReaders(int code);
