// Ending a program through KWin's scripting interface: first a stand-in for
// that interface on a session bus of the test's own, which checks what the
// script names and "closes" a window by sending its process SIGINT; then,
// where it starts here, a real headless KWin with a Wayland Qt window.
#include "platform/bus/kwin_close.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/proc/boot_clock.h"
#include "platform/proc/proc_task_services.h"
#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/sigterm_counter.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
namespace fs = std::filesystem;

#ifdef KWIN_SCRIPTING
constexpr const char* kStandIn = KWIN_SCRIPTING;
constexpr const char* kQtTarget = QT_TARGET;
#else
constexpr const char* kStandIn = "";
constexpr const char* kQtTarget = "";
#endif
constexpr const char* kKWin = "/usr/bin/kwin_wayland";

HTASK HandleAsOfNow(ChildProcess& child) { return {child.pid(), ClockTicksSinceBoot()}; }

// Whether `text` holds `lines` in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    at = text.find(line + "\n", at);
    if (at == std::string::npos) {
      return ::testing::AssertionFailure() << "no \"" << line << "\" in order in:\n" << text;
    }
  }
  return ::testing::AssertionSuccess();
}

ProcTaskServices::Options Timing(const PrivateBus& bus) {
  // A wait longer than any test's bound: a SIGTERM that comes shows that
  // nothing was asked.
  return {.places = {.display = "", .session_bus = bus.address(), .sway_socket = ""},
          .close_wait = 2 * kEventBound,
          .grace = seconds(1)};
}

class KWinCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (*kStandIn == '\0') GTEST_SKIP() << "needs Qt";
  }

  // The stand-in, showing windows of `pids`, once it owns KWin's name.
  void StartKWin(const std::vector<pid_t>& pids) {
    std::vector<std::string> args;
    for (pid_t pid : pids) args.push_back(std::to_string(pid));
    kwin_ = std::make_unique<ChildProcess>(
        kStandIn, ChildProcess::Options{.args = args, .env = {bus.AddressEnv()}, .output = Log()});
    ASSERT_TRUE(PollUntil(kEventBound, [&] { return FileText(Log()).starts_with("ready\n"); }))
        << FileText(Log());
  }
  fs::path Log() const { return dir.path() / "kwin.log"; }

  TempDir dir;
  PrivateBus bus{dir};
  std::unique_ptr<ChildProcess> kwin_;
};

TEST_F(KWinCloseTest, TheScriptNamesTheTargetAloneAndIsUnloaded) {
  CountingTarget target(dir, "kwin-target-" + std::to_string(getpid()));
  CountingTarget other(dir, "kwin-other-" + std::to_string(getpid()));
  StartKWin({target.process().pid(), other.process().pid()});
  {
    ProcTaskServices tasks(Timing(bus));
    tasks.TerminateApp(HandleAsOfNow(target.process()), NO_UAE_BOX);
    EXPECT_EQ(target.process().Reap(kEventBound), SIGINT) << FileText(Log());
    // The unload follows the answer to run(), which the window's close
    // may overtake.
    EXPECT_TRUE(PollUntil(kEventBound,
                          [&] { return FileText(Log()).find("unload") != std::string::npos; }));
  }
  EXPECT_TRUE(target.Sigterms().empty());
  std::string log = FileText(Log());
  std::string pid = std::to_string(target.process().pid());
  std::size_t load = log.find("load tarvok-close-");
  ASSERT_NE(load, std::string::npos) << log;
  std::string plugin = log.substr(load + 5, log.find('\n', load) - load - 5);
  EXPECT_TRUE(InOrder(
      log, {"load " + plugin, "private", "named " + pid, "close " + pid, "unload " + plugin}));
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
  EXPECT_FALSE(other.process().WaitUntilEnded(milliseconds(300)));
  EXPECT_TRUE(other.Sigterms().empty());
}

// The proof fails after the lookup: the script is loaded and unloaded,
// never run.
TEST_F(KWinCloseTest, NothingRunsOnceTheTargetIsNoLongerProven) {
  CountingTarget target(dir, "kwin-unproven-" + std::to_string(getpid()));
  StartKWin({target.process().pid()});
  int checks = 0;
  auto route = MakeKWinCloseRoute(bus.address());
  CloseAnswer answer = route->Ask({target.process().pid(), CloseTarget::Clock::now() + kEventBound,
                                   [&] { return ++checks == 1; }});
  EXPECT_EQ(answer.asked, 0);
  EXPECT_GE(checks, 2);
  std::string log = FileText(Log());
  EXPECT_EQ(log.find("named"), std::string::npos) << log;
  EXPECT_FALSE(target.process().WaitUntilEnded(milliseconds(300)));
}

TEST_F(KWinCloseTest, WithoutKWinOnTheBusTheTargetGetsSigtermAtOnce) {
  CountingTarget target(dir, "kwin-absent-" + std::to_string(getpid()));
  auto route = MakeKWinCloseRoute(bus.address());
  EXPECT_EQ(route
                ->Ask({target.process().pid(), CloseTarget::Clock::now() + kEventBound,
                       [] { return true; }})
                .asked,
            0);
  ProcTaskServices tasks(Timing(bus));
  tasks.TerminateApp(HandleAsOfNow(target.process()), NO_UAE_BOX);
  EXPECT_TRUE(PollUntil(kEventBound, [&] { return target.Sigterms().size() == 1; }));
}

// A real KWin, headless, and a Qt window on it: closed by KWin's request,
// the program exits by itself, and another such window stays.
class RealKWinCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (*kQtTarget == '\0' || !fs::exists(kKWin)) GTEST_SKIP() << "needs kwin_wayland and Qt";
    run_ = dir.path() / "run";
    home_ = dir.path() / "home";
    fs::create_directory(run_);
    fs::create_directory(home_);
    fs::permissions(run_, fs::perms::owner_all);
    // A copy without the file capabilities that the installed program
    // carries: where they are beyond the bounding set, exec refuses it.
    fs::path kwin = dir.HelperExecutable("kwin_wayland", kKWin);
    kwin_ = Start(kwin, {"--virtual", "--no-lockscreen", "--socket", "wayland-tarvok"}, "kwin");
    std::string probe = "dbus-send --bus='" + bus.address() +
                        "' --print-reply --dest=org.kde.KWin /Scripting "
                        "org.freedesktop.DBus.Introspectable.Introspect >/dev/null 2>&1";
    bool up = PollUntil(kEventBound, [&] {
      return std::system(probe.c_str()) == 0 && fs::exists(run_ / "wayland-tarvok");
    });
    if (!up) GTEST_SKIP() << "KWin did not start: " << FileText(dir.path() / "kwin.log");
  }

  std::unique_ptr<ChildProcess> Start(const fs::path& program, std::vector<std::string> args,
                                      const std::string& log) {
    return std::make_unique<ChildProcess>(
        program,
        ChildProcess::Options{
            .args = std::move(args),
            .env = {bus.AddressEnv(), "XDG_RUNTIME_DIR=" + run_.string(), "HOME=" + home_.string(),
                    "WAYLAND_DISPLAY=wayland-tarvok", "QT_QPA_PLATFORM=wayland"},
            .output = dir.path() / (log + ".log")});
  }

  TempDir dir;
  PrivateBus bus{dir};
  fs::path run_, home_;
  std::unique_ptr<ChildProcess> kwin_;
};

TEST_F(RealKWinCloseTest, AWaylandWindowIsClosedByRequestAndAnotherIsLeftAlone) {
  auto target = Start(kQtTarget, {"--window"}, "target");
  auto other = Start(kQtTarget, {"--window"}, "other");
  for (const char* log : {"target.log", "other.log"}) {
    ASSERT_TRUE(PollUntil(kEventBound, [&] {
      return FileText(dir.path() / log).find("shown") != std::string::npos;
    })) << FileText(dir.path() / log);
  }
  {
    ProcTaskServices tasks(Timing(bus));
    tasks.TerminateApp(HandleAsOfNow(*target), NO_UAE_BOX);
    EXPECT_EQ(target->Reap(kEventBound), 0)
        << "ended by a signal, or not at all: " << FileText(dir.path() / "target.log")
        << FileText(dir.path() / "kwin.log");
    EXPECT_EQ(target->exit_code(), 0);
  }
  EXPECT_TRUE(InOrder(FileText(dir.path() / "target.log"), {"close", "quit"}));
  EXPECT_FALSE(other->WaitUntilEnded(milliseconds(300)));
  // The script has unloaded itself.
  std::string loaded = "dbus-send --bus='" + bus.address() +
                       "' --print-reply --dest=org.kde.KWin /Scripting "
                       "org.kde.kwin.Scripting.isScriptLoaded string:tarvok-close-" +
                       std::to_string(target->pid()) + " > '" + (dir.path() / "loaded").string() +
                       "'";
  EXPECT_TRUE(PollUntil(kEventBound, [&] {
    return std::system(loaded.c_str()) == 0 &&
           FileText(dir.path() / "loaded").find("boolean false") != std::string::npos;
  })) << FileText(dir.path() / "loaded");
}

}  // namespace
