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

class Targets {
 public:
  explicit Targets(fs::path executable) : executable_(std::move(executable)) {}
  ~Targets() { Stop(); }

  // Reaps the ended ones and starts new ones until `count` run.
  void KeepRunning(std::size_t count) {
    for (auto it = running_.begin(); it != running_.end();) {
      it = waitpid(*it, nullptr, WNOHANG) == *it ? running_.erase(it) : std::next(it);
    }
    while (running_.size() < count) {
      std::string name = executable_.filename().string();
      char* argv[] = {name.data(), const_cast<char*>("1000"), nullptr};
      pid_t pid = -1;
      ASSERT_EQ(posix_spawn(&pid, executable_.c_str(), nullptr, nullptr, argv, environ), 0);
      running_.insert(pid);
      ++started;
    }
  }
  void Stop() {
    for (pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    running_.clear();
  }

  int started = 0;

 private:
  fs::path executable_;
  std::set<pid_t> running_;
};

TEST(Soak, TwentyThousandTicksLeaveNoDescriptorOrMemoryBehind) {
  TempDir dir;
  Targets targets(dir.HelperExecutable("tarvok-soak-target"));
  RealWatch watch("soak-target", 0);

  // Ends the targets and waits, with a bound, until no pidfd is held.
  auto quiesce = [&] {
    targets.Stop();
    for (int i = 0; i < 1000 && OpenDescriptors().pidfds > 0; ++i) {
      usleep(5000);
    }
  };
  // Ended targets come back every tenth tick, so that most ticks also walk
  // a list without them.
  auto run = [&](int ticks) {
    for (int i = 0; i < ticks; ++i) {
      if (i % 10 == 0) targets.KeepRunning(2);
      watch.Tick();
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

  EXPECT_GT(targets.started, 1000) << "targets were not ended and restarted";
  EXPECT_TRUE(watch.window.messages.empty());
  EXPECT_EQ(before.pidfds, 0);
  EXPECT_EQ(after, before);
  EXPECT_LE(heap_after, heap_before + 64 * 1024) << heap_before << " -> " << heap_after;
}

}  // namespace
