// Ending programs that have no X11 window through their own connections to
// a session bus of the test's own: asked to quit, they end by themselves,
// and nothing that merely shares their name on the bus is asked.
#include "platform/bus/session_bus_close.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/proc/boot_clock.h"
#include "platform/proc/proc_root.h"
#include "platform/proc/proc_task_services.h"
#include "platform/proc/process_identity.h"
#include "support/child_process.h"
#include "support/private_bus.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

bool FileHolds(const std::filesystem::path& path, const std::string& text) {
  return FileText(path).find(text) != std::string::npos;
}

HTASK HandleAsOfNow(const ChildProcess& child) { return {child.pid(), ClockTicksSinceBoot()}; }

class SessionBusCloseTest : public ::testing::Test {
 protected:
  // `program` with `args`, on the test's bus and on no display, once it has
  // said it is ready; its output goes to LOG.log in the test's folder.
  std::unique_ptr<ChildProcess> Start(const std::filesystem::path& program,
                                      std::vector<std::string> args, const std::string& log,
                                      pid_t pid = 0) {
    auto child = std::make_unique<ChildProcess>(
        program,
        ChildProcess::Options{
            .args = std::move(args), .env = {bus.AddressEnv()}, .output = Log(log), .pid = pid});
    EXPECT_TRUE(PollUntil(kEventBound, [&] { return FileHolds(Log(log), "ready"); }))
        << log << " did not start: " << FileText(Log(log));
    return child;
  }
  std::filesystem::path Log(const std::string& name) const { return dir.path() / (name + ".log"); }
  // A unique application id, so that no other run's program shares it.
  std::string AppId() const { return "org.tarvok.Test.Run" + std::to_string(getpid()); }

  ProcTaskServices::Options Timing(milliseconds close_wait) {
    return {.places = {.display = "", .session_bus = bus.address(), .sway_socket = ""},
            .close_wait = close_wait,
            .grace = seconds(5)};
  }

  TempDir dir;
  PrivateBus bus{dir};
};

TEST_F(SessionBusCloseTest, AProgramThatOffersAQuitEndsByItselfAndOneThatDoesNotGetsSigtermAtOnce) {
  struct Case {
    const char* name;
    const char* program;  // null where it was not built
    std::vector<std::string> args;
    std::optional<int> signal;       // what ended it; 0 for an exit by itself
    std::vector<const char*> lines;  // what its log holds, in order
  };
#ifdef QT_TARGET
  const char* qt = QT_TARGET;
#else
  const char* qt = nullptr;
#endif
  const Case cases[] = {
      {"a GApplication's quit action", GAPPLICATION_TARGET, {AppId()}, 0, {"quit"}},
      {"a Qt application's quit", qt, {"--application"}, 0, {"quit"}},
      {"a Qt main window, closed first", qt, {"--main-window"}, 0, {"close", "quit"}},
      {"a program that offers neither", qt, {"--nothing"}, SIGTERM, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.program == nullptr) continue;
    std::string log = std::string("target-") + std::to_string(&c - cases);
    auto target = Start(c.program, c.args, log);
    ProcTaskServices tasks(Timing(2 * kEventBound));
    tasks.TerminateApp(HandleAsOfNow(*target), NO_UAE_BOX);
    EXPECT_EQ(target->Reap(kEventBound), c.signal);
    if (c.signal == 0) {
      EXPECT_EQ(target->exit_code(), 0);
    }
    std::string text = FileText(Log(log));
    std::size_t at = 0;
    for (const char* line : c.lines) {
      at = text.find(line, at);
      EXPECT_NE(at, std::string::npos) << "no " << line << " in order in: " << text;
    }
  }
}

// The first copy owns the application id's name on the bus; the target is
// a second copy at another PID. Only the target is asked.
TEST_F(SessionBusCloseTest, AnotherCopyWithTheSameApplicationIdIsNeverAsked) {
  auto other = Start(GAPPLICATION_TARGET, {AppId()}, "other");
  auto target = Start(GAPPLICATION_TARGET, {AppId(), "--non-unique"}, "target");
  {
    ProcTaskServices tasks(Timing(2 * kEventBound));
    tasks.TerminateApp(HandleAsOfNow(*target), NO_UAE_BOX);
    EXPECT_EQ(target->Reap(kEventBound), 0);
  }
  EXPECT_FALSE(other->WaitUntilEnded(milliseconds(300)));
  EXPECT_FALSE(FileHolds(Log("other"), "quit"));
}

// The target ends and a newcomer takes its PID and connects to the bus
// before the route looks: the lookup finds the newcomer's connection under
// the target's PID, and the proof, made through the target's own pidfd,
// keeps the newcomer from being asked.
TEST_F(SessionBusCloseTest, ANewcomerGivenTheTargetsPidIsNeverAsked) {
  auto target = Start(GAPPLICATION_TARGET, {AppId() + "First"}, "first");
  pid_t pid = target->pid();
  UniqueFd proc = OpenProcRoot("/proc");
  std::optional<IdentifiedProcess> seen = IdentifyProcess(proc.get(), HandleAsOfNow(*target), true);
  ASSERT_TRUE(seen);
  target.reset();  // ended and reaped: its PID is free again
  std::unique_ptr<ChildProcess> newcomer;
  try {
    newcomer = Start(GAPPLICATION_TARGET, {AppId() + "Later"}, "later", pid);
  } catch (const std::system_error& error) {
    GTEST_SKIP() << "the PID cannot be chosen here: " << error.what();
  }
  auto route = MakeSessionBusCloseRoute(bus.address());
  auto proven = [&] { return StillRuns("/proc", seen->id, seen->pidfd); };
  EXPECT_EQ(route->Ask({pid, CloseTarget::Clock::now() + kEventBound, proven}).asked, 0);
  EXPECT_FALSE(newcomer->WaitUntilEnded(milliseconds(300)));
  EXPECT_FALSE(FileHolds(Log("later"), "quit"));
  // Without the proof the route would have asked it: the test sees a real
  // request when one is made.
  EXPECT_EQ(route->Ask({pid, CloseTarget::Clock::now() + kEventBound, [] { return true; }}).asked,
            1);
  EXPECT_EQ(newcomer->Reap(kEventBound), 0);
}

}  // namespace
