#include "platform/bus/lock_sources.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/private_bus.h"

namespace {

using std::chrono::milliseconds;

// Compared as a whole, so a change of wording or of the 1 s limit in the sources has to be
// repeated here.
constexpr char kHangs[] =
    "tarvok: /p: org.gnome.ScreenSaver does not answer within 1 s; it counts as unlocked";
constexpr char kNone[] =
    "tarvok: /p cannot see the lock here: neither logind nor a screen saver is on the bus; the "
    "limit counts all the time";

// A lock source on `bus`: logind, or a screen saver by its name.
class StandIn {
 public:
  StandIn(const PrivateBus& bus, const std::string& name, std::vector<std::string> options = {})
      : process_(LOCK_STAND_IN,
                 {.args = Args(bus, name, std::move(options)), .output = dir_.path() / "out"}) {
    EXPECT_TRUE(PollUntil(kEventBound, [&] { return FileText(dir_.path() / "out") == "ready\n"; }));
  }
  void Lock() const { ASSERT_EQ(kill(process_.pid(), SIGUSR1), 0); }
  void Unlock() const { ASSERT_EQ(kill(process_.pid(), SIGUSR2), 0); }
  // Leaves the bus, as a screen saver that crashes does.
  void End() {
    // Waiting for the exit makes sure that the process is gone before the test goes on to look for
    // the effect.
    ASSERT_EQ(kill(process_.pid(), SIGTERM), 0);
    ASSERT_TRUE(process_.Reap(kEventBound).has_value());
  }

 private:
  static std::vector<std::string> Args(const PrivateBus& bus, const std::string& name,
                                       std::vector<std::string> options) {
    std::vector<std::string> args{bus.address(), name};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }
  // Declared before the process, whose output path is taken from it; it is also removed only after
  // the process object is gone.
  TempDir dir_;
  ChildProcess process_;
};

// The sources over a system bus and a session bus of the test's own, run
// as an event loop would run them.
class LockSourcesTest : public ::testing::Test {
 protected:
  // Runs before each test and overwrites the addresses, so one that points them elsewhere does not
  // affect the next. The fixed session ID replaces that of the session the tests run in.
  void SetUp() override {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", system_bus.address().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", session_bus.address().c_str(), 1);
    setenv("XDG_SESSION_ID", "31", 1);
  }

  void Open() {
    // The change callback reads `sources`, which is assigned only after the constructor returns,
    // so it must not be called during construction. The callback for lines has no such limit.
    sources =
        std::make_unique<LockSources>([this] { changes.push_back(sources->Locked()); },
                                      [this](std::string_view line) { told.emplace_back(line); });
  }

  // Runs the buses until `done`, for at most the bound; returns whether it
  // came.
  template <typename Predicate>
  [[nodiscard]] bool RunUntil(Predicate done) {
    auto deadline = std::chrono::steady_clock::now() + kEventBound;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pollfd fds[LockSources::kBuses];
      // Caps each poll at 100 ms, so that `done` and the deadline are looked at again even on
      // quiet buses. A bus that asks for 30 ms shortens the wait to 30; one that asks for 400
      // leaves it at 100.
      milliseconds wait(100);
      for (std::size_t bus = 0; bus < LockSources::kBuses; ++bus) {
        BusWait w = sources->Wait(bus);
        fds[bus] = {w.fd, static_cast<short>(POLLIN | (w.write ? POLLOUT : 0)), 0};
        if (w.timeout) wait = std::min(wait, *w.timeout);
      }
      EXPECT_GE(poll(fds, LockSources::kBuses, static_cast<int>(wait.count())), 0);
      // Processes the buses even when poll timed out with 0, since a bus may have a timeout to act
      // on without anything to read.
      for (std::size_t bus = 0; bus < LockSources::kBuses; ++bus) sources->Process(bus);
    }
    return true;
  }
  // Waits on the number of locked sources because Locked() stays true when it goes from 1 to 2 or
  // back, and so cannot show that a second source was heard.
  [[nodiscard]] bool RunUntilLockedBy(int count) {
    return RunUntil([&] { return sources->LockedSources() == count; });
  }

  TempDir system_dir;
  TempDir session_dir;
  PrivateBus system_bus{system_dir};
  PrivateBus session_bus{session_dir};
  std::unique_ptr<LockSources> sources;
  std::vector<bool> changes;
  std::vector<std::string> told;
};

TEST_F(LockSourcesTest, EachSourceAloneLocksAndUnlocksSilently) {
  struct Case {
    const char* source;
    bool system;
    std::vector<std::string> options;
  } cases[] = {
      {"logind", true, {}},
      // No session by its ID or by the PID: the user's display session.
      {"logind", true, {"no-session"}},
      {"org.gnome.ScreenSaver", false, {}},
      {"org.freedesktop.ScreenSaver", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + (c.options.empty() ? "" : " " + c.options[0]));
    changes.clear();
    told.clear();
    StandIn source(c.system ? system_bus : session_bus, c.source, c.options);
    Open();
    // Each signal waits for the effect of the one before; sent together, the two could be handled
    // in either order and `changes` would not be predictable.
    source.Lock();
    ASSERT_TRUE(RunUntil([&] { return sources->Locked(); }));
    source.Unlock();
    ASSERT_TRUE(RunUntil([&] { return !sources->Locked(); }));
    source.Lock();
    ASSERT_TRUE(RunUntil([&] { return sources->Locked(); }));
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(told, std::vector<std::string>());
    sources.reset();
  }
}

TEST_F(LockSourcesTest, LockedWhileAnySourceSaysSo) {
  StandIn logind(system_bus, "logind");
  StandIn gnome(session_bus, "org.gnome.ScreenSaver");
  StandIn freedesktop(session_bus, "org.freedesktop.ScreenSaver");
  Open();
  logind.Lock();
  gnome.Lock();
  ASSERT_TRUE(RunUntilLockedBy(2));
  logind.Unlock();
  ASSERT_TRUE(RunUntilLockedBy(1));
  EXPECT_TRUE(sources->Locked());
  freedesktop.Lock();
  ASSERT_TRUE(RunUntilLockedBy(2));
  gnome.Unlock();
  ASSERT_TRUE(RunUntilLockedBy(1));
  EXPECT_TRUE(sources->Locked());
  freedesktop.Unlock();
  ASSERT_TRUE(RunUntilLockedBy(0));
  // The count went 2, 1, 2, 1, 0, yet only the first lock and the last unlock changed the merged
  // state.
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  EXPECT_EQ(told, std::vector<std::string>());
}

TEST_F(LockSourcesTest, ASourceThatHangsCountsAsUnlockedAndIsToldOnce) {
  StandIn logind(system_bus, "logind");
  StandIn gnome(session_bus, "org.gnome.ScreenSaver", {"hang"});
  Open();
  ASSERT_TRUE(RunUntil([&] { return !told.empty(); }));
  EXPECT_EQ(told, std::vector<std::string>{kHangs});
  EXPECT_FALSE(sources->Locked());
  // The hanging source is locked first and stays so; that logind's unlock alone then brings the
  // state back to unlocked shows that it is not counted.
  gnome.Lock();
  logind.Lock();
  ASSERT_TRUE(RunUntil([&] { return sources->Locked(); }));
  logind.Unlock();
  ASSERT_TRUE(RunUntil([&] { return !sources->Locked(); }));
  EXPECT_EQ(told, std::vector<std::string>{kHangs});
}

// A stopped bus daemon takes the connection and says nothing, as a frozen
// one does: its source counts as silent within the second all the same.
TEST_F(LockSourcesTest, ABusThatDoesNotAnswerCountsAsASilentSource) {
  StandIn gnome(session_bus, "org.gnome.ScreenSaver");
  ASSERT_EQ(kill(system_bus.daemon().pid(), SIGSTOP), 0);
  Open();
  ASSERT_TRUE(RunUntil([&] { return !told.empty(); }));
  EXPECT_EQ(told, std::vector<std::string>{
                      "tarvok: /p: org.freedesktop.login1 does not answer within 1 s; it counts "
                      "as unlocked"});
  gnome.Lock();
  ASSERT_TRUE(RunUntil([&] { return sources->Locked(); }));
  // The sources go before the daemon resumes, so they hear no late answer. A stopped process does
  // not act on SIGTERM until it is continued, hence the SIGCONT before the fixture ends the bus.
  sources.reset();
  ASSERT_EQ(kill(system_bus.daemon().pid(), SIGCONT), 0);
}

TEST_F(LockSourcesTest, ASourceThatVanishesMidLockCountsAsUnlockedAndOneThatComesIsAsked) {
  std::optional<StandIn> gnome(std::in_place, session_bus, "org.gnome.ScreenSaver");
  Open();
  gnome->Lock();
  ASSERT_TRUE(RunUntil([&] { return sources->Locked(); }));
  gnome->End();
  ASSERT_TRUE(RunUntil([&] { return !sources->Locked(); }));
  gnome.emplace(session_bus, "org.gnome.ScreenSaver");
  gnome->Lock();
  ASSERT_TRUE(RunUntil([&] { return sources->Locked(); }));
  EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
}

TEST_F(LockSourcesTest, WhereNoSourceIsFoundOneLineSaysSo) {
  const struct {
    const char* what;
    // The case without buses comes last because its addresses stay in the environment for the rest
    // of the test.
    bool buses;
  } cases[] = {{"buses without sources", true}, {"no buses at all", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    told.clear();
    if (!c.buses) {
      setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system", 1);
      setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session", 1);
    }
    Open();
    ASSERT_TRUE(RunUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<std::string>{kNone});
    EXPECT_FALSE(sources->Locked());
    sources.reset();
  }
}

}  // namespace
