// Ending a Wayland program through a real headless sway: the compositor
// sends the program's toplevel a close request, and it ends by itself.
#include "platform/bus/sway_close.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/proc/boot_clock.h"
#include "platform/proc/proc_task_services.h"
#include "support/child_process.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
namespace fs = std::filesystem;

constexpr const char* kSway = "/usr/bin/sway";
#ifdef QT_TARGET
// A Wayland-native window that SIGTERM ends as a signal (foot exits
// normally on one, which would hide which came).
constexpr const char* kTarget = QT_TARGET;
#else
constexpr const char* kTarget = "";
#endif
// sway refuses to run as root, so a test run as root runs it and its
// clients as this ordinary user.
constexpr uid_t kNobody = 65534;

HTASK HandleAsOfNow(const ChildProcess& child) { return {child.pid(), ClockTicksSinceBoot()}; }

class SwayCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kSway) || !fs::exists(kTarget)) GTEST_SKIP() << "needs sway and Qt";
    run_ = dir.path() / "run";
    home_ = dir.path() / "home";
    fs::create_directory(run_);
    fs::create_directory(home_);
    fs::permissions(run_, fs::perms::owner_all);
    if (geteuid() == 0) {
      // Reached through the test's folder by the user the programs run as.
      fs::permissions(dir.path(),
                      fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
      ASSERT_EQ(chown(run_.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chown(home_.c_str(), kNobody, kNobody), 0);
    }
    fs::path config = dir.path() / "sway.config";
    { std::ofstream(config) << "xwayland disable\n"; }
    sway_ = Start(kSway, {"-c", config.string()}, "sway");
    bool up = PollUntil(kEventBound, [&] {
      socket_ = IpcSocket();
      return !socket_.empty() && fs::exists(run_ / "wayland-1");
    });
    if (!up) GTEST_SKIP() << "sway did not start: " << FileText(dir.path() / "sway.log");
  }

  // `program` in the sway session, as the user the session runs as; its
  // output and errors go to LOG.log.
  std::unique_ptr<ChildProcess> Start(const fs::path& program, std::vector<std::string> args,
                                      const std::string& log) {
    std::vector<std::string> command{"-c", "exec \"$@\" 2>&1", "sh"};
    if (geteuid() == 0) {
      command.insert(command.end(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups", "--pdeathsig=SIGKILL"});
    }
    command.push_back(program.string());
    command.insert(command.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(
        "/bin/sh",
        ChildProcess::Options{
            .args = command,
            .env = {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                    "XDG_RUNTIME_DIR=" + run_.string(), "HOME=" + home_.string(),
                    "WAYLAND_DISPLAY=wayland-1", "QT_QPA_PLATFORM=wayland"},
            .output = dir.path() / (log + ".log"),
            .runs = program});
  }

  fs::path IpcSocket() const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(run_, error)) {
      if (entry.path().filename().string().starts_with("sway-ipc.")) return entry.path();
    }
    return {};
  }

  // Whether sway shows a toplevel of process `pid`, as its tree tells.
  bool ShowsWindowOf(pid_t pid) {
    fs::path tree = dir.path() / "tree.json";
    std::string command =
        "/usr/bin/swaymsg -s '" + socket_.string() + "' -t get_tree > '" + tree.string() + "'";
    if (std::system(command.c_str()) != 0) return false;
    return FileText(tree).find("\"pid\": " + std::to_string(pid)) != std::string::npos;
  }

  TempDir dir;
  fs::path run_, home_, socket_;
  std::unique_ptr<ChildProcess> sway_;
};

TEST_F(SwayCloseTest, AWaylandProgramIsClosedByRequestAndAnotherIsLeftAlone) {
  auto target = Start(kTarget, {"--window"}, "target");
  auto other = Start(kTarget, {"--window"}, "other");
  ASSERT_TRUE(PollUntil(
      kEventBound, [&] { return ShowsWindowOf(target->pid()) && ShowsWindowOf(other->pid()); }))
      << "no toplevels: " << FileText(dir.path() / "target.log");
  {
    ProcTaskServices tasks({.places = {.display = "", .session_bus = "", .sway_socket = socket_},
                            .close_wait = 2 * kEventBound,
                            .grace = seconds(5)});
    tasks.TerminateApp(HandleAsOfNow(*target), NO_UAE_BOX);
    EXPECT_EQ(target->Reap(kEventBound), 0)
        << "ended by a signal, or not at all: " << FileText(dir.path() / "target.log");
    EXPECT_EQ(target->exit_code(), 0);
  }
  EXPECT_TRUE(FileText(dir.path() / "target.log").find("close") != std::string::npos);
  EXPECT_FALSE(other->WaitUntilEnded(milliseconds(300)));
  EXPECT_TRUE(ShowsWindowOf(other->pid()));
}

TEST_F(SwayCloseTest, AProcessWithNoToplevelReachesNothing) {
  ChildProcess windowless(dir.HelperExecutable("tarvok-helper-sway-windowless"));
  auto route = MakeSwayCloseRoute(socket_);
  EXPECT_EQ(
      route->Ask({windowless.pid(), CloseTarget::Clock::now() + kEventBound, [] { return true; }})
          .asked,
      0);
}

}  // namespace
