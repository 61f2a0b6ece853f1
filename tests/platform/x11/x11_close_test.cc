#include "platform/x11/x11_close.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "support/child_process.h"
#include "support/x_server.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
// The desktops a target may run on.
enum class Desktop {
  kBare,         // no window manager
  kOpenbox,      // a window manager that closes windows on request
  kManagerGone,  // no window manager, but one that has gone left its properties
};

class X11CloseTest : public ::testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    if (GetParam() == Desktop::kManagerGone) server.LeaveGoneManagersProperties();
  }

  // Our own client, given `args`, started and waited for until its window
  // is mapped (and so managed, under a window manager). Returns its window.
  std::uint32_t StartClient(std::unique_ptr<ChildProcess>& client, std::vector<std::string> args) {
    marks = 0;  // the new client writes the log afresh
    client = std::make_unique<ChildProcess>(
        X11_TEST_CLIENT, ChildProcess::Options{
                             .args = std::move(args), .env = {server.DisplayEnv()}, .output = log});
    std::uint32_t window = 0;
    bool ready = PollUntil(kEventBound, [&] {
      std::string word;
      std::istringstream(FileText(log)) >> word >> window;
      return word == "ready" && window != 0;
    });
    if (!ready) ADD_FAILURE() << "the client did not map its window";
    return window;
  }

  // Whether the client has been asked to close so far, proven by a message
  // of our own that the client sees after any request sent before it,
  // whether directly or through the window manager.
  bool ClientWasAsked(std::uint32_t window) {
    server.SyncWithManager();
    server.SendMessage(window, "TARVOK_TEST_MARK");
    ++marks;
    std::string lines;
    EXPECT_TRUE(PollUntil(kEventBound,
                          [&] {
                            lines = FileText(log);
                            int seen = 0;
                            for (std::size_t at = 0;
                                 (at = lines.find("TARVOK_TEST_MARK", at)) != std::string::npos;
                                 ++at) {
                              ++seen;
                            }
                            return seen == marks;
                          }))
        << "the client did not answer: " << lines;
    return lines.find("WM_DELETE_WINDOW") != std::string::npos;
  }

  TempDir dir;
  XServer server{
      GetParam() == Desktop::kOpenbox ? XServer::Manager::kOpenbox : XServer::Manager::kNone, dir};
  std::filesystem::path log = dir.path() / "client.log";
  int marks = 0;  // sent to the client of `log`
};

TEST_P(X11CloseTest, AClockClosesWhenAskedAndExitsNormally) {
  ChildProcess clock(dir.HelperExecutable("tarvok-test-xclock", "/usr/bin/xclock"),
                     {.args = {}, .env = {server.DisplayEnv()}});
  ASSERT_TRUE(PollUntil(kEventBound, [&] {
    return !WindowsToClose(server.display(), clock.pid()).empty();
  })) << "xclock's window never showed";
  EXPECT_EQ(AskWindowsToClose(server.display(), clock.pid()), 1);
  EXPECT_EQ(clock.Reap(kEventBound), 0) << "ended by a signal, or not at all";
  EXPECT_EQ(clock.exit_code(), 0);
}

TEST_P(X11CloseTest, AClientThatIgnoresTheRequestKeepsItsWindow) {
  const std::vector<std::string> cases[] = {{"--ignore-close"}, {"--ignore-close", "--no-machine"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    std::unique_ptr<ChildProcess> client;
    std::uint32_t window = StartClient(client, args);
    // As when the process has ended while the windows were looked for.
    EXPECT_EQ(AskWindowsToClose(server.display(), client->pid(), [] { return false; }), 0);
    EXPECT_FALSE(ClientWasAsked(window));
    EXPECT_EQ(AskWindowsToClose(server.display(), client->pid()), 1);
    EXPECT_TRUE(ClientWasAsked(window));
    EXPECT_EQ(WindowsToClose(server.display(), client->pid()), std::vector<std::uint32_t>{window});
    EXPECT_FALSE(client->WaitUntilEnded(milliseconds(100)));
  }
}

TEST_P(X11CloseTest, LeavesAloneWindowsOfAnotherHostOrProcessOrWithoutTheDeleteProtocol) {
  // A window manager told to close a window without WM_DELETE_WINDOW would
  // disconnect its client from the server. A client may name any process as
  // its own: here this one, the target, while it is another.
  const std::vector<std::string> cases[] = {{"--machine", "elsewhere.invalid"},
                                            {"--no-delete"},
                                            {"--claim-pid", std::to_string(getpid())}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    std::unique_ptr<ChildProcess> client;
    std::uint32_t window = StartClient(client, args);
    for (pid_t target : {client->pid(), getpid()}) {
      EXPECT_TRUE(WindowsToClose(server.display(), target).empty());
      EXPECT_EQ(AskWindowsToClose(server.display(), target), 0);
    }
    EXPECT_FALSE(ClientWasAsked(window));
    EXPECT_FALSE(client->WaitUntilEnded(milliseconds(100)));
  }
  EXPECT_EQ(AskWindowsToClose(server.display(), getpid()), 0) << "a process with no window";
}

INSTANTIATE_TEST_SUITE_P(Desktops, X11CloseTest,
                         ::testing::Values(Desktop::kBare, Desktop::kOpenbox,
                                           Desktop::kManagerGone),
                         [](const auto& info) {
                           switch (info.param) {
                             case Desktop::kBare:
                               return "NoWindowManager";
                             case Desktop::kOpenbox:
                               return "Openbox";
                             case Desktop::kManagerGone:
                               return "WindowManagerGone";
                           }
                           return "";
                         });

// A window's properties do not prove who made it; without the server's
// word nothing is asked.
TEST(X11Close, AsksNothingWhereTheServerCannotTellAClientsProcess) {
  TempDir dir;
  XServer server(XServer::Manager::kNone, dir, XServer::ClientProcesses::kUnknown);
  std::filesystem::path log = dir.path() / "client.log";
  ChildProcess client(X11_TEST_CLIENT,
                      {.args = {"--ignore-close"}, .env = {server.DisplayEnv()}, .output = log});
  ASSERT_TRUE(PollUntil(kEventBound, [&] { return FileText(log).starts_with("ready"); }));
  EXPECT_TRUE(WindowsToClose(server.display(), client.pid()).empty());
  EXPECT_EQ(AskWindowsToClose(server.display(), client.pid()), 0);
}

// An X server in a PID namespace of its own numbers its clients as that
// namespace does: there another program, innocent, holds the target's
// number, names it in its window and is named by it by the server too.
TEST(X11Close, AsksNothingWhereTheServerNumbersProcessesInAnotherNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a PID namespace and ns_last_pid";
  TempDir dir;
  ChildProcess target(dir.HelperExecutable("tarvok-helper-target"));
  std::unique_ptr<ChildProcess> name_space;
  try {
    name_space = std::make_unique<ChildProcess>(
        "/usr/bin/unshare",
        ChildProcess::Options{.args = {"--pid", "--fork", "--mount-proc", "--kill-child",
                                       X_SERVER_IN_PID_NAMESPACE, std::to_string(target.pid()),
                                       X11_TEST_CLIENT, dir.path().string(), "--ignore-close"}});
  } catch (const std::exception& error) {
    GTEST_SKIP() << "no PID namespace can be made here: " << error.what();
  }
  std::string display;
  ASSERT_TRUE(PollUntil(kEventBound, [&] {
    display = FileText(dir.path() / "display");
    return display.ends_with('\n') || name_space->WaitUntilEnded(milliseconds(0));
  })) << "the namespace's X server did not start";
  if (!display.ends_with('\n')) {
    // 3: Xvfb gave no display; anything else: unshare or ns_last_pid refused.
    ASSERT_TRUE(name_space->Reap(kEventBound) == 0 && name_space->exit_code() != 3)
        << "the namespace's X server did not start";
    GTEST_SKIP() << "no PID namespace or ns_last_pid here";
  }
  display.pop_back();
  if (FileText(dir.path() / "client-pid") != std::to_string(target.pid()) + "\n") {
    GTEST_SKIP() << "the client could not be given the target's number";
  }
  std::filesystem::path log = dir.path() / "client.log";
  std::uint32_t window = 0;
  ASSERT_TRUE(PollUntil(kEventBound, [&] {
    std::string word;
    std::istringstream(FileText(log)) >> word >> window;
    return word == "ready" && window != 0;
  })) << "the client did not map its window";

  EXPECT_TRUE(WindowsToClose(display, target.pid()).empty());
  EXPECT_EQ(AskWindowsToClose(display, target.pid()), 0);

  // A message of our own that the client sees after any request sent
  // before it.
  XcbConnection connection(display);
  ASSERT_TRUE(connection.ok());
  xcb_connection_t* c = connection.get();
  xcb_client_message_event_t mark{};
  mark.response_type = XCB_CLIENT_MESSAGE;
  mark.format = 32;
  mark.window = window;
  mark.type = AtomOf(c, InternCookie(c, "TARVOK_TEST_MARK", false));
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&mark));
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::string lines;
  ASSERT_TRUE(PollUntil(kEventBound,
                        [&] {
                          lines = FileText(log);
                          return lines.find("TARVOK_TEST_MARK") != std::string::npos;
                        }))
      << "the client did not answer: " << lines;
  EXPECT_EQ(lines.find("WM_DELETE_WINDOW"), std::string::npos) << "the innocent client was asked";
  EXPECT_FALSE(target.WaitUntilEnded(milliseconds(0)));
}

TEST(X11Close, AsksNothingWithoutADisplay) {
  for (const char* display : {"", ":4999"}) {
    SCOPED_TRACE(display);
    EXPECT_TRUE(WindowsToClose(display, getpid()).empty());
    EXPECT_EQ(AskWindowsToClose(display, getpid()), 0);
  }
}

}  // namespace
