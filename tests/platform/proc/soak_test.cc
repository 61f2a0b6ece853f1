// Many watch ticks through the real task layer, with real targets starting,
// being ended and starting again: nothing may be left behind.
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/child_process.h"
#include "support/real_watch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Descriptors {
  int all = 0;
  int pidfds = 0;
  friend bool operator==(const Descriptors&, const Descriptors&) = default;
  friend void PrintTo(const Descriptors& count, std::ostream* out) {
    *out << count.all << " open, " << count.pidfds << " of them pidfds";
  }
};

Descriptors OpenDescriptors() {
  Descriptors count;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    ++count.all;
    std::error_code error;
    if (fs::read_symlink(entry.path(), error).string() == "anon_inode:[pidfd]") ++count.pidfds;
  }
  return count;
}

// Targets of the watch, started in rounds; it counts those a signal ended,
// which only the watch sends them.
class Targets {
 public:
  explicit Targets(fs::path executable) : executable_(std::move(executable)) {}
  ~Targets() { Stop(); }

  void Start(int count) {
    for (int i = 0; i < count; ++i) {
      std::string name = executable_.filename().string();
      char* argv[] = {name.data(), const_cast<char*>("1000"), nullptr};
      pid_t pid = -1;
      ASSERT_EQ(posix_spawn(&pid, executable_.c_str(), nullptr, nullptr, argv, environ), 0);
      running_.insert(pid);
      ++started;
    }
  }
  // Reaps those that have ended; true once none runs.
  bool ReapEnded() {
    for (auto it = running_.begin(); it != running_.end();) {
      int status = 0;
      if (waitpid(*it, &status, WNOHANG) == *it) {
        if (WIFSIGNALED(status)) ++ended;
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
    return running_.empty();
  }
  void Stop() {
    for (pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    running_.clear();
  }

  int started = 0;
  int ended = 0;

 private:
  fs::path executable_;
  std::set<pid_t> running_;
};

TEST(Soak, TwentyThousandTicksLeaveNoDescriptorOrMemoryBehind) {
  TempDir dir;
  // A name unique to the run: the watch ends whatever matches it.
  std::string name = "tarvok-soak-" + dir.path().filename().string();
  Targets targets(dir.HelperExecutable(name));
  RealWatch watch(name, 0);

  // Waits, with a bound, until no pidfd is held.
  auto quiesce = [&] {
    EXPECT_TRUE(PollUntil(kEventBound, [] { return OpenDescriptors().pidfds == 0; }));
  };
  // Each round starts two targets and ticks ten times: the first tick ends
  // them, so that most ticks walk a list without them. The round is over
  // once both have ended, however long the machine takes to end them; the
  // watch ticks on meanwhile.
  int rounds = 0;
  auto run = [&](int ticks) {
    for (int i = 0; i < ticks; i += 10, ++rounds) {
      targets.Start(2);
      for (int tick = 0; tick < 10; ++tick) watch.Tick();
      ASSERT_TRUE(PollUntil(kEventBound,
                            [&] {
                              if (targets.ReapEnded()) return true;
                              watch.Tick();
                              return false;
                            }))
          << "the watch did not end its targets in round " << rounds;
    }
  };

  run(1000);  // the first ones set up what stays: the /proc handle, the kill thread
  quiesce();
  Descriptors before = OpenDescriptors();
  std::size_t heap_before = mallinfo2().uordblks;

  run(19000);
  quiesce();
  Descriptors after = OpenDescriptors();
  std::size_t heap_after = mallinfo2().uordblks;

  EXPECT_EQ(targets.started, 2 * rounds);
  EXPECT_EQ(targets.ended, targets.started) << "targets that a signal did not end";
  EXPECT_TRUE(watch.window.messages.empty());
  EXPECT_EQ(before.pidfds, 0);
  EXPECT_EQ(after, before);
  EXPECT_LE(heap_after, heap_before + 64 * 1024) << heap_before << " -> " << heap_after;
}

}  // namespace
