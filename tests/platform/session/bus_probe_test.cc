#include "platform/session/bus_probe.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/fake_bus_server.h"
#include "support/private_bus.h"
#include "text/ascii.h"

namespace {

using std::chrono::milliseconds;
using Server = FakeServer::Server;
using Where = FakeServer::Where;

// The silent cases take all of their deadline, which a silent server never
// beats however fast the machine; the others return as soon as they know,
// and get as long as the slowest machine could need.
constexpr milliseconds kSilentDeadline(200);
constexpr milliseconds kDeadline(60000);

TEST(ProbeBus, TellsASilentServerFromOneThatIsNotThere) {
  TempDir dir;
  std::string path = dir.path() / "bus";
  std::string abstract = "tarvok-probe-" + std::to_string(getpid());
  struct Case {
    const char* name;
    Where where;
    std::string socket;  // where the server listens
    Server server;
    std::string before;  // entries before the server's
    BusAnswer answer;
  };
  const Case cases[] = {
      {"silent", Where::kPath, path, Server::kSilent, "", BusAnswer::kSilent},
      {"silent, after one that is not there", Where::kPath, path, Server::kSilent,
       "unix:path=/nonexistent/bus;", BusAnswer::kSilent},
      {"silent at an abstract name", Where::kAbstract, abstract, Server::kSilent, "",
       BusAnswer::kSilent},
      {"silent over TCP", Where::kTcp, "", Server::kSilent, "", BusAnswer::kSilent},
      {"never answers Hello", Where::kPath, path, Server::kAuthenticates, "", BusAnswer::kSilent},
      {"never answers Hello, over TCP", Where::kTcp, "", Server::kAuthenticates, "",
       BusAnswer::kSilent},
      {"hangs up", Where::kPath, path, Server::kHangsUp, "", BusAnswer::kUnreachable},
      {"hangs up, over TCP", Where::kTcp, "", Server::kHangsUp, "", BusAnswer::kUnreachable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    FakeServer server(c.where, c.socket, c.server);
    server.Serve();
    EXPECT_EQ(ProbeBus(c.before + server.address(),
                       c.answer == BusAnswer::kSilent ? kSilentDeadline : kDeadline),
              c.answer);
  }
}

TEST(ProbeBus, AnAddressThatCannotBeReachedOrSpokenFailsAtOnce) {
  struct Case {
    const char* address;
    BusAnswer answer;
  };
  const Case cases[] = {
      {"unix:path=/nonexistent/bus", BusAnswer::kUnreachable},
      {"", BusAnswer::kUnreachable},
      // Port 1 on the loopback: nothing listens there.
      {"tcp:host=127.0.0.1,port=1", BusAnswer::kUnreachable},
      {"unixexec:path=/nonexistent/program", BusAnswer::kUnreachable},
      {"nonce-tcp:host=127.0.0.1,port=1,noncefile=/tmp/nonce", BusAnswer::kUnchecked},
      {"unix:tmpdir=/tmp", BusAnswer::kUnchecked},
      {"unix:path=/tmp/%4", BusAnswer::kUnchecked},
      {"launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET", BusAnswer::kUnchecked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(ProbeBus(c.address, kDeadline), c.answer);
  }
}

// A backlog full for a while, as at login, is waited out, not read as
// silence, and the bus behind it answers; one full until the deadline has
// stopped taking connections.
TEST(ProbeBus, WaitsOutAFullBacklog) {
  TempDir dir;
  std::string path = dir.path() / "bus";
  {
    FakeServer server(Where::kPath, path, Server::kHangsUp, 0, 1);
    EXPECT_EQ(ProbeBus(server.address(), kSilentDeadline), BusAnswer::kSilent);
  }
  std::filesystem::remove(path);
  PrivateBus bus(dir);
  FakeServer server(Where::kPath, path, Server::kBridges, 0, 1, bus.address());
  std::thread serving([&] {
    std::this_thread::sleep_for(milliseconds(100));
    server.Serve();
  });
  EXPECT_EQ(ProbeBus(server.address(), kDeadline), BusAnswer::kAnswered);
  serving.join();
}

// A real bus daemon answers, however its address is written; stopped, as a
// frozen session bus is, it takes the connection and says nothing. Over TCP
// it refuses the credentials of a local socket, which is an answer too.
TEST(ProbeBus, ARealBusAnswersAndAStoppedOneIsSilent) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "a,b");
  std::string abstract = "tarvok-probe-bus-" + std::to_string(getpid());
  std::string escaped = "unix:path=" + (dir.path() / "a%2cb" / "bus").string();
  std::string path = "unix:path=" + (dir.path() / "bus").string();
  struct Case {
    const char* name;
    std::string listen;   // where the daemon listens; as configured when empty
    std::string address;  // how the probe is told; as the daemon says when empty
    BusAnswer answer;
  };
  const Case cases[] = {
      {"as the daemon says, with its guid", "", "", BusAnswer::kAnswered},
      {"at an escaped path", escaped, escaped, BusAnswer::kAnswered},
      {"at an abstract name", "unix:abstract=" + abstract, "unix:abstract=" + abstract,
       BusAnswer::kAnswered},
      {"after one that is not there", path, "unix:path=/nonexistent/bus;" + path,
       BusAnswer::kAnswered},
      {"over TCP", "tcp:host=127.0.0.1,port=0", "", BusAnswer::kUnreachable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateBus bus(dir, c.listen);
    std::string address = c.address.empty() ? bus.address() : c.address;
    EXPECT_EQ(ProbeBus(address, kDeadline), c.answer);
    ASSERT_EQ(kill(bus.daemon().pid(), SIGSTOP), 0);
    EXPECT_EQ(ProbeBus(address, kSilentDeadline), BusAnswer::kSilent);
    ASSERT_EQ(kill(bus.daemon().pid(), SIGCONT), 0);
  }
}

// A bus reached through a program that the client starts, as over ssh: the
// bridge answers for the bus behind it; a program that reads nothing is
// silent, and is ended with the probe.
TEST(ProbeBus, ABusBehindAProgramIsProbedThroughIt) {
  TempDir dir;
  PrivateBus bus(dir);
  std::string bridge = "unixexec:path=/usr/bin/systemd-stdio-bridge,argv1=" +
                       PercentEncoded("--bus-path=" + bus.address(), "-_/.\\*");
  EXPECT_EQ(ProbeBus(bridge, kDeadline), BusAnswer::kAnswered);
  std::string sleeper = dir.HelperExecutable("sleeper");
  EXPECT_EQ(ProbeBus("unixexec:path=" + sleeper + ",argv1=1000", kSilentDeadline),
            BusAnswer::kSilent);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    EXPECT_FALSE(FileText(entry.path() / "cmdline").starts_with(sleeper + '\0'))
        << "left running: " << entry.path();
  }
}

}  // namespace
