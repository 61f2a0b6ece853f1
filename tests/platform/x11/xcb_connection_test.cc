// Our X connections, over a local socket and over TCP: they reach the
// server with its credentials, and a cut from another thread ends a wait on
// a server that does not answer.
#include "platform/x11/xcb_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "platform/ending/connection_cutter.h"
#include "platform/unique_fd.h"
#include "support/child_process.h"
#include "support/x_server.h"

namespace {

using std::chrono::seconds;

// The state letter of thread `tid` of this process: 'S' while it sleeps.
char ThreadState(pid_t tid) {
  std::string text = FileText("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '?';
}

struct Case {
  const char* name;
  XServer::Tcp tcp;
  bool by_host;  // the display names the host, "localhost:N", not ":N"
};

class XcbConnectTest : public ::testing::TestWithParam<Case> {};

TEST_P(XcbConnectTest, ConnectsAndACutEndsAWaitOnAStoppedServer) {
  TempDir dir;
  XServer server(XServer::Manager::kNone, dir, XServer::ClientProcesses::kKnown, GetParam().tcp);
  std::string display = GetParam().by_host ? "localhost:" + server.number() : server.display();
  if (GetParam().tcp == XServer::Tcp::kOnly && LocalSocketsAnswer(server.number()))
    GTEST_SKIP() << "another server answers on the sockets of " << display;
  {
    XcbConnection connection(display);
    ASSERT_TRUE(connection.ok()) << display;
  }

  server.Freeze();
  ConnectionCutter cutter;
  std::atomic<pid_t> tid{0};
  auto connecting = std::async(std::launch::async, [&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    ConnectionCutter::InstallOnThisThread(&cutter);
    XcbConnection connection(display);
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(
        connection.get(), xcb_get_input_focus(connection.get()), nullptr));
    return connection.ok() && focus != nullptr;
  });
  // Cut once it waits on the server; wherever the cut finds it, the wait
  // ends and the connection has failed.
  (void)PollUntil(kEventBound, [&] { return tid != 0 && ThreadState(tid) == 'S'; });
  cutter.Cut();
  bool came_back = connecting.wait_for(kEventBound) == std::future_status::ready;
  server.Thaw();
  ASSERT_TRUE(came_back) << "the cut did not end the wait";
  EXPECT_FALSE(connecting.get());

  // Cut connections stay cut until the cutter is reset.
  EXPECT_FALSE(std::async(std::launch::async, [&] {
                 ConnectionCutter::InstallOnThisThread(&cutter);
                 return XcbConnection(display).ok();
               }).get());
  cutter.Reset();
  EXPECT_TRUE(std::async(std::launch::async, [&] {
                ConnectionCutter::InstallOnThisThread(&cutter);
                return XcbConnection(display).ok();
              }).get());
}

// An authority file with one cookie for any display of any host.
void WriteAuthority(const std::filesystem::path& path, const std::string& cookie) {
  auto field = [](const std::string& bytes) {
    std::string out{static_cast<char>(bytes.size() >> 8), static_cast<char>(bytes.size() & 0xff)};
    return out + bytes;
  };
  std::string entry = std::string("\xff\xff", 2) + field("") + field("") +
                      field("MIT-MAGIC-COOKIE-1") + field(cookie);
  std::ofstream(path, std::ios::binary) << entry;
}

// A server that wants credentials gets them, from the file that XAUTHORITY
// names, over either transport.
TEST_P(XcbConnectTest, ShowsTheCookieOfTheAuthorityFile) {
  TempDir dir;
  std::filesystem::path server_auth = dir.path() / "server-auth";
  std::filesystem::path ours = dir.path() / "ours";
  std::filesystem::path wrong = dir.path() / "wrong";
  WriteAuthority(server_auth, "0123456789abcdef");
  WriteAuthority(ours, "0123456789abcdef");
  WriteAuthority(wrong, "fedcba9876543210");
  const char* saved = std::getenv("XAUTHORITY");
  std::string restore = saved != nullptr ? saved : "";
  setenv("XAUTHORITY", ours.c_str(), 1);
  {
    XServer server(XServer::Manager::kNone, dir, XServer::ClientProcesses::kKnown, GetParam().tcp,
                   server_auth);
    std::string display = GetParam().by_host ? "localhost:" + server.number() : server.display();
    if (GetParam().tcp == XServer::Tcp::kOnly && LocalSocketsAnswer(server.number()))
      GTEST_SKIP() << "another server answers on the sockets of " << display;
    EXPECT_TRUE(XcbConnection(display).ok());
    setenv("XAUTHORITY", wrong.c_str(), 1);
    EXPECT_FALSE(XcbConnection(display).ok()) << "the server took a wrong cookie";
    setenv("XAUTHORITY", ours.c_str(), 1);
  }
  if (saved != nullptr) {
    setenv("XAUTHORITY", restore.c_str(), 1);
  } else {
    unsetenv("XAUTHORITY");
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, XcbConnectTest,
                         ::testing::Values(Case{"LocalSocket", XServer::Tcp::kNo, false},
                                           Case{"Tcp", XServer::Tcp::kYes, true},
                                           // ":N" reaches a server without sockets
                                           // over TCP, as xcb's own connect does.
                                           Case{"TcpOnly", XServer::Tcp::kOnly, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
