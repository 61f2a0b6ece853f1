#include "platform/session/bus_probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/unique_fd.h"
#include "support/child_process.h"
#include "support/failing_calls.h"

namespace {

using std::chrono::milliseconds;

// The silent cases take all of their deadline, which a silent server never
// beats however fast the machine; the others return as soon as they know,
// and get as long as the slowest machine could need.
constexpr milliseconds kSilentDeadline(200);
constexpr milliseconds kDeadline(60000);

enum class Server { kAnswers, kSilent, kHangsUp };

// A listening socket at a path or an abstract name, and what it does with
// the first connection: answers as a bus server would, takes it and says
// nothing, or closes it at once.
class ListeningSocket {
 public:
  ListeningSocket(const std::string& name, bool abstract, Server server) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), name.data(), name.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
    fd_.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd_.get(), 4) != 0) {
      ADD_FAILURE() << "cannot listen at " << name << ": " << std::strerror(errno);
      return;
    }
    if (server == Server::kSilent) return;
    thread_ = std::thread([this, server] {
      UniqueFd client(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (server == Server::kHangsUp) return;
      char request[64];
      if (read(client.get(), request, sizeof request) <= 0) return;
      constexpr char kReply[] = "REJECTED EXTERNAL\r\n";
      (void)!write(client.get(), kReply, sizeof kReply - 1);
    });
  }
  ~ListeningSocket() {
    if (thread_.joinable()) {
      // Wakes an accept() that no probe came to.
      shutdown(fd_.get(), SHUT_RDWR);
      thread_.join();
    }
  }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

 private:
  UniqueFd fd_;
  std::thread thread_;
};

TEST(ProbeBus, TellsAnAnsweringServerFromASilentOneAndOneThatIsNotThere) {
  TempDir dir;
  std::string path = dir.path() / "bus";
  std::string comma_path = dir.path() / "a,b";
  std::string abstract = "tarvok-probe-" + std::to_string(getpid());
  struct Case {
    const char* name;
    Server server;
    bool abstract;
    std::string socket;  // where the server listens
    std::string address;
    BusAnswer answer;
  };
  const Case cases[] = {
      {"answers", Server::kAnswers, false, path, "unix:path=" + path, BusAnswer::kAnswered},
      {"answers, with a guid", Server::kAnswers, false, path,
       "unix:path=" + path + ",guid=0123456789abcdef0123456789abcdef", BusAnswer::kAnswered},
      {"answers at an escaped path", Server::kAnswers, false, comma_path,
       "unix:path=" + (dir.path() / "a%2cb").string(), BusAnswer::kAnswered},
      {"answers at an abstract name", Server::kAnswers, true, abstract, "unix:abstract=" + abstract,
       BusAnswer::kAnswered},
      {"the first entry is not there, the second answers", Server::kAnswers, false, path,
       "unix:path=/nonexistent/bus;unix:path=" + path, BusAnswer::kAnswered},
      {"silent", Server::kSilent, false, path, "unix:path=" + path, BusAnswer::kSilent},
      {"silent, after one that is not there", Server::kSilent, false, path,
       "unix:path=/nonexistent/bus;unix:path=" + path, BusAnswer::kSilent},
      {"hangs up", Server::kHangsUp, false, path, "unix:path=" + path, BusAnswer::kUnreachable},
      {"not there", Server::kSilent, false, path, "unix:path=/nonexistent/bus",
       BusAnswer::kUnreachable},
      {"empty", Server::kSilent, false, path, "", BusAnswer::kUnreachable},
      {"tcp", Server::kSilent, false, path, "tcp:host=127.0.0.1,port=1", BusAnswer::kUnchecked},
      {"an address for servers", Server::kSilent, false, path, "unix:tmpdir=/tmp",
       BusAnswer::kUnchecked},
      {"a broken escape", Server::kSilent, false, path, "unix:path=/tmp/%4", BusAnswer::kUnchecked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    std::filesystem::remove(comma_path);
    ListeningSocket server(c.socket, c.abstract, c.server);
    EXPECT_EQ(ProbeBus(c.address, c.answer == BusAnswer::kSilent ? kSilentDeadline : kDeadline),
              c.answer);
  }
}

// A backlog full for a while, as at login, is waited out, not read as silence.
TEST(ProbeBus, WaitsOutAFullBacklog) {
  TempDir dir;
  std::string path = dir.path() / "bus";
  ListeningSocket server(path, false, Server::kAnswers);
  FailingCalls failing;
  failing.FailConnects(EAGAIN, 3);
  EXPECT_EQ(ProbeBus("unix:path=" + path, kDeadline), BusAnswer::kAnswered);
}

// A real bus daemon answers; stopped, as a frozen session bus is, it takes
// the connection and says nothing.
TEST(ProbeBus, ARealBusAnswersAndAStoppedOneIsSilent) {
  TempDir dir;
  std::filesystem::path out = dir.path() / "address";
  ChildProcess daemon(
      "/usr/bin/dbus-daemon",
      {.args = {"--config-file=" TARVOK_TEST_BUS, "--nofork", "--print-address=1"}, .output = out});
  std::string address;
  ASSERT_TRUE(PollUntil(kEventBound, [&] {
    address = FileText(out);
    return address.ends_with('\n');
  }));
  address.pop_back();
  EXPECT_EQ(ProbeBus(address, kDeadline), BusAnswer::kAnswered);
  ASSERT_EQ(kill(daemon.pid(), SIGSTOP), 0);
  EXPECT_EQ(ProbeBus(address, kSilentDeadline), BusAnswer::kSilent);
  ASSERT_EQ(kill(daemon.pid(), SIGCONT), 0);
}

}  // namespace
