#include "platform/xcb_connect.h"

#include <X11/Xauth.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/unique_fd.h"
#include "platform/xcb_handles.h"

namespace {

thread_local ConnectionCutter* installed = nullptr;

// libXau keeps the authority file's name in a static buffer, and xcb_connect
// reads it through there: every connection of ours finds its credentials
// under this lock. The server is never waited on while it is held.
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

// The credentials of a local display, as xcb would find them: MIT cookies
// only, which is what X servers on a desktop hand out.
struct Credentials {
  Xauth* auth = nullptr;
  ~Credentials() {
    if (auth != nullptr) XauDisposeAuth(auth);
  }
};

void FindCredentials(int display, Credentials& out) {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return;
  std::string number = std::to_string(display);
  char name[] = "MIT-MAGIC-COOKIE-1";
  char* names[] = {name};
  int lengths[] = {static_cast<int>(sizeof name - 1)};
  std::lock_guard lock(AuthorityLock());
  out.auth = XauGetBestAuthByAddr(FamilyLocal, static_cast<unsigned short>(strlen(host)), host,
                                  static_cast<unsigned short>(number.size()), number.c_str(), 1,
                                  names, lengths);
}

// A display that names no host, or "unix", is on this machine.
bool IsLocal(const char* host) {
  return host == nullptr || host[0] == '\0' || std::strcmp(host, "unix") == 0;
}

}  // namespace

void ConnectionCutter::Cut() {
  std::lock_guard lock(mutex_);
  cut_ = true;
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

void ConnectionCutter::Reset() {
  std::lock_guard lock(mutex_);
  cut_ = false;
}

void ConnectionCutter::InstallOnThisThread(ConnectionCutter* cutter) { installed = cutter; }

ConnectionCutter* ConnectionCutter::OnThisThread() { return installed; }

bool ConnectionCutter::Register(int fd) {
  std::lock_guard lock(mutex_);
  if (cut_) return false;
  fd_ = fd;
  return true;
}

void ConnectionCutter::Unregister() {
  std::lock_guard lock(mutex_);
  fd_ = -1;
}

XcbConnection::XcbConnection(const std::string& display) {
  char* host = nullptr;
  int number = 0;
  int screen = 0;
  if (xcb_parse_display(display.c_str(), &host, &number, &screen) == 0) {
    c_ = xcb_connect(display.c_str(), nullptr);  // fails, as it cannot parse the name either
    return;
  }
  bool local = IsLocal(host);
  std::free(host);
  if (!local) {
    std::lock_guard lock(AuthorityLock());
    c_ = xcb_connect(display.c_str(), nullptr);
    return;
  }
  UniqueFd fd = ConnectLocal(number);
  // Our own copy of the socket, to shut down from another thread: xcb closes
  // its own descriptor whenever it likes, and the number may be reused.
  UniqueFd watched(fd.valid() ? fcntl(fd.get(), F_DUPFD_CLOEXEC, 0) : -1);
  ConnectionCutter* cutter = ConnectionCutter::OnThisThread();
  if (!watched.valid() || (cutter != nullptr && !cutter->Register(watched.get()))) {
    c_ = xcb_connect_to_fd(-1, nullptr);  // a failed connection, as xcb makes one
    return;
  }
  cutter_ = cutter;
  Credentials credentials;
  FindCredentials(number, credentials);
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
  if (cutter_ != nullptr) cutter_->Unregister();
  watched_.Reset();
  xcb_disconnect(c_);
}
