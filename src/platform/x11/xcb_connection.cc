#include "platform/x11/xcb_connection.h"

#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ending/connection_cutter.h"
#include "platform/unique_fd.h"

namespace {

// libXau keeps the authority file's name in a static buffer: every
// connection of ours finds its credentials under this lock, and none goes
// through xcb_connect, which would read them without it. The server is
// never waited on while it is held.
std::mutex& AuthorityLock() {
  static std::mutex lock;
  return lock;
}

// The socket of a display on this machine, as xcb itself would reach it:
// Linux's abstract name first, then the file. Non-blocking, so that a
// server whose queue of new clients is full fails it instead of stalling.
UniqueFd ConnectLocal(int display) {
  std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
  for (bool abstract : {true, false}) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return fd;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return UniqueFd();
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() +
                                       (abstract ? 0 : 1));
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), size) == 0) return fd;
  }
  return UniqueFd();
}

// A display on another host (or "localhost", as ssh forwards it) by TCP,
// port 6000 and up. The connection is waited for where the cutter can end
// the wait.
UniqueFd ConnectTcp(const char* host, int display, ConnectionCutter* cutter) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string port = std::to_string(6000 + display);
  if (getaddrinfo(host, port.c_str(), &hints, &found) != 0) return UniqueFd();
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, freeaddrinfo);
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    UniqueFd fd(
        socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol));
    if (!fd.valid()) continue;
    if (connect(fd.get(), at->ai_addr, at->ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) continue;
    if (cutter != nullptr && !cutter->Register(fd.get())) return UniqueFd();
    pollfd connected{fd.get(), POLLOUT, 0};
    int ready = poll(&connected, 1, -1);
    if (cutter != nullptr) cutter->Unregister(fd.get());
    int error = 0;
    socklen_t size = sizeof error;
    if (ready == 1 && getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
        error == 0) {
      return fd;
    }
  }
  return UniqueFd();
}

// The credentials for the server at the other end of `fd`, found as xcb
// finds them: by the machine's name for a local socket or the loopback
// address, by the server's address otherwise. MIT cookies only, which is
// what X servers on a desktop hand out.
struct Credentials {
  Xauth* auth = nullptr;
  ~Credentials() {
    if (auth != nullptr) XauDisposeAuth(auth);
  }
};

void FindCredentials(int fd, int display, Credentials& out) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return;
  unsigned short family = FamilyLocal;
  const char* address = nullptr;
  std::size_t length = 0;
  if (peer.ss_family == AF_INET6) {
    const in6_addr& ip = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    address = reinterpret_cast<const char*>(&ip);
    length = sizeof ip;
    if (IN6_IS_ADDR_V4MAPPED(&ip)) {
      address += 12;
      length = 4;
      if (std::memcmp(address, "\x7f\0\0\x01", 4) != 0) family = XCB_FAMILY_INTERNET;
    } else if (!IN6_IS_ADDR_LOOPBACK(&ip)) {
      family = XCB_FAMILY_INTERNET_6;
    }
  } else if (peer.ss_family == AF_INET) {
    const in_addr& ip = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
    address = reinterpret_cast<const char*>(&ip);
    length = sizeof ip;
    if (ip.s_addr != htonl(INADDR_LOOPBACK)) family = XCB_FAMILY_INTERNET;
  } else if (peer.ss_family != AF_UNIX) {
    return;
  }
  std::string host;
  if (family == FamilyLocal) {
    host = HostName();
    if (host.empty()) return;
    address = host.data();
    length = host.size();
  }
  std::string number = std::to_string(display);
  char name[] = "MIT-MAGIC-COOKIE-1";
  char* names[] = {name};
  int lengths[] = {static_cast<int>(sizeof name - 1)};
  std::lock_guard lock(AuthorityLock());
  out.auth = XauGetBestAuthByAddr(family, static_cast<unsigned short>(length), address,
                                  static_cast<unsigned short>(number.size()), number.c_str(), 1,
                                  names, lengths);
}

// A display that names no host, or "unix", is on this machine.
bool IsLocal(const char* host) {
  return host == nullptr || host[0] == '\0' || std::strcmp(host, "unix") == 0;
}

}  // namespace

XcbConnection::XcbConnection(const std::string& display) {
  char* host = nullptr;
  int number = 0;
  int screen = 0;
  if (xcb_parse_display(display.c_str(), &host, &number, &screen) == 0) {
    c_ = xcb_connect_to_fd(-1, nullptr);  // a failed connection, as xcb makes one
    return;
  }
  std::unique_ptr<char, void (*)(void*)> owned_host(host, std::free);
  ConnectionCutter* cutter = ConnectionCutter::OnThisThread();
  UniqueFd fd = IsLocal(host) ? ConnectLocal(number) : ConnectTcp(host, number, cutter);
  // ":N" names no transport: a server that listens on TCP alone (as some
  // X servers for other systems' Linux layers do) is reached on this
  // machine's port, as xcb itself would reach it. "unix:N" is a socket or
  // nothing.
  if (!fd.valid() && (host == nullptr || host[0] == '\0'))
    fd = ConnectTcp("localhost", number, cutter);
  // Our own copy of the socket, to shut down from another thread: xcb closes
  // its own descriptor whenever it likes, and the number may be reused.
  UniqueFd watched(fd.valid() ? fcntl(fd.get(), F_DUPFD_CLOEXEC, 0) : -1);
  if (!watched.valid() || (cutter != nullptr && !cutter->Register(watched.get()))) {
    c_ = xcb_connect_to_fd(-1, nullptr);
    return;
  }
  cutter_ = cutter;
  Credentials credentials;
  FindCredentials(fd.get(), number, credentials);
  xcb_auth_info_t info{};
  if (credentials.auth != nullptr) {
    info.namelen = credentials.auth->name_length;
    info.name = credentials.auth->name;
    info.datalen = credentials.auth->data_length;
    info.data = credentials.auth->data;
  }
  c_ = xcb_connect_to_fd(fd.Release(), credentials.auth != nullptr ? &info : nullptr);
  watched_ = std::move(watched);
}

XcbConnection::~XcbConnection() {
  if (cutter_ != nullptr) cutter_->Unregister(watched_.get());
  watched_.Reset();
  xcb_disconnect(c_);
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}
