/*
 * Listens on a Unix or loopback TCP socket and mistreats D-Bus clients in a chosen way. The
 * constructor binds, works out the address and may queue connections of its own; Serve() then
 * starts one thread that accepts connections in turn. That thread publishes the connection it is
 * reading in client_, through which the destructor can wake it before joining.
 */
#include "support/fake_bus_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace {

// Reads the client's side of the authentication, which sd-bus sends in one
// go, and accepts it.
void Authenticate(int client) {
  std::string request;
  char chunk[256];
  // The request may arrive in pieces, so it is gathered until BEGIN; an end or error gives up
  // without a reply.
  while (request.find("BEGIN\r\n") == std::string::npos) {
    ssize_t n = read(client, chunk, sizeof chunk);
    if (n <= 0) return;
    request.append(chunk, static_cast<std::size_t>(n));
  }
  std::string reply = "OK 0123456789abcdef0123456789abcdef\r\n";
  if (request.find("NEGOTIATE_UNIX_FD") != std::string::npos) reply += "AGREE_UNIX_FD\r\n";
  (void)!write(client, reply.data(), reply.size());
}

}  // namespace

FakeServer::FakeServer(Where where, const std::string& name, Server server, int backlog, int held,
                       std::string bus)
    : server_(server), bus_(std::move(bus)) {
  int family = where == Where::kTcp ? AF_INET : AF_UNIX;
  fd_.Reset(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (where == Where::kTcp) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *in;
  } else {
    auto* un = reinterpret_cast<sockaddr_un*>(&storage);
    un->sun_family = AF_UNIX;
    // An abstract name follows a zero byte, while a path is followed by one. Either way the length
    // counts it: a name of 5 characters takes 6 bytes after the family.
    std::size_t offset = where == Where::kAbstract ? 1 : 0;
    std::copy(name.begin(), name.end(), un->sun_path + offset);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() +
                                    (offset == 0 ? 1 : 0));
  }
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  // For TCP the port was left 0, so the system picks one and getsockname() reads it back for the
  // address.
  if (bind(fd_.get(), address, length) != 0 || listen(fd_.get(), backlog) != 0 ||
      getsockname(fd_.get(), address, &length) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot listen at " + name);
  }
  if (where == Where::kTcp) {
    address_ = "tcp:host=127.0.0.1,port=" +
               std::to_string(ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port));
  } else {
    address_ = (where == Where::kAbstract ? "unix:abstract=" : "unix:path=") + name;
  }
  // A connect succeeds once it is queued, with no accept needed, so these take up the backlog
  // ahead of the clients.
  for (int i = 0; i < held; ++i) {
    held_.emplace_back(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connect(held_.back().get(), address, length) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot fill the backlog");
  }
}

FakeServer::~FakeServer() {
  if (!thread_.joinable()) return;
  // Wakes an accept() that no client came to, and a read of one that did.
  shutdown(fd_.get(), SHUT_RDWR);
  if (int client = client_.load(); client >= 0) shutdown(client, SHUT_RDWR);
  thread_.join();
  // The thread appends to bridges_, so the list is read only after the join.
  for (pid_t bridge : bridges_) {
    kill(bridge, SIGKILL);
    waitpid(bridge, nullptr, 0);
  }
}

void FakeServer::Bridge(int client) {
  std::string bus = "--bus-path=" + bus_;
  char program[] = "systemd-stdio-bridge";
  char* argv[] = {program, bus.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on 0 and 1 stay open across exec, while the original descriptor is
  // close-on-exec.
  posix_spawn_file_actions_adddup2(&actions, client, 0);
  posix_spawn_file_actions_adddup2(&actions, client, 1);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/usr/bin/systemd-stdio-bridge", &actions, nullptr, argv, environ) == 0)
    bridges_.push_back(pid);
  posix_spawn_file_actions_destroy(&actions);
}

void FakeServer::Serve() {
  if (server_ == Server::kSilent) return;
  thread_ = std::thread([this] {
    for (std::size_t taken = 0;; ++taken) {
      UniqueFd client(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client.valid()) return;
      // The server's own connections were queued first: with 2 held, numbers 0 and 1 are dropped
      // here and number 2 is a client's.
      if (taken < held_.size() || server_ == Server::kHangsUp) continue;
      if (server_ == Server::kBridges) {
        Bridge(client.get());
        continue;
      }
      client_ = client.get();
      if (server_ == Server::kAuthenticates) Authenticate(client.get());
      char rest[256];
      // Discards what comes until the client closes or the destructor shuts the connection down.
      while (read(client.get(), rest, sizeof rest) > 0) {
      }
      // Cleared before the descriptor closes at the end of this pass, since its number may be
      // reused.
      client_ = -1;
    }
  });
}
