#include "support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/unique_fd.h"
#include "platform/x11/xcb_connection.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the display number that Xvfb writes to `fd` once it accepts
// clients, waiting at most kEventBound.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  auto deadline = Clock::now() + kEventBound;
  while (Clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char c;
    if (read(fd, &c, 1) != 1) break;  // Xvfb ended
    if (c == '\n') return number;
    number += c;
  }
  throw std::runtime_error("Xvfb gave no display number");
}

// A display number from a range that -displayfd rarely reaches, with no
// lock file and no server on its local sockets.
std::string NumberWithoutLocalServer() {
  for (int i = 0; i < 1000; ++i) {
    std::string number = std::to_string(200 + (getpid() + i) % 800);
    if (!std::filesystem::exists("/tmp/.X" + number + "-lock") && !LocalSocketsAnswer(number)) {
      return number;
    }
  }
  throw std::runtime_error("no free display number");
}

}  // namespace

bool LocalSocketsAnswer(const std::string& number) {
  std::string path = "/tmp/.X11-unix/X" + number;
  for (bool abstract : {true, false}) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), size) == 0) return true;
  }
  return false;
}

XServer::XServer(Manager manager, const TempDir& dir, ClientProcesses client_processes, Tcp tcp,
                 const std::filesystem::path& auth) {
  int fds[2];
  if (pipe2(fds, 0) != 0) throw std::runtime_error("pipe failed");
  UniqueFd reader(fds[0]);
  UniqueFd writer(fds[1]);
  fcntl(reader.get(), F_SETFD, FD_CLOEXEC);  // only the writing end goes to Xvfb
  std::vector<std::string> args = {"-displayfd", std::to_string(writer.get()), "-screen", "0",
                                   "640x480x24"};
  if (!auth.empty()) args.insert(args.end(), {"-auth", auth.string()});
  if (tcp == Tcp::kYes) {
    args.insert(args.end(), {"-listen", "tcp"});
  } else if (tcp == Tcp::kOnly) {
    args.insert(args.end(), {"-listen", "tcp", "-nolisten", "unix", "-nolisten", "local"});
    // Xvfb picks the lowest number without a lock file, whose local sockets
    // may belong to a server of another mount namespace (abstract sockets
    // are shared): ":N" would reach that one.
    args.insert(args.begin(), ":" + NumberWithoutLocalServer());
  } else {
    args.insert(args.end(), {"-nolisten", "tcp"});
  }
  if (client_processes == ClientProcesses::kUnknown) {
    args.insert(args.end(), {"-extension", "X-Resource"});
  }
  xvfb_ = std::make_unique<ChildProcess>("/usr/bin/Xvfb", ChildProcess::Options{.args = args});
  writer.Reset();
  display_ = ":" + ReadDisplayNumber(reader.get());

  // A server that listens on TCP alone is reached there: the local sockets of
  // its number may belong to another server, and ":N" would try them first.
  std::string own_display = tcp == Tcp::kOnly ? "localhost" + display_ : display_;
  connection_ = std::make_unique<XcbConnection>(own_display);
  if (!connection_->ok()) throw std::runtime_error("cannot connect to Xvfb on " + own_display);
  root_ = xcb_setup_roots_iterator(xcb_get_setup(c())).data->root;
  if (manager == Manager::kNone) return;

  // Openbox takes the root before it is ready to manage windows, and loses
  // a window mapped meanwhile; it runs the start-up command once it is.
  std::string home = dir.path().string();
  std::filesystem::path ready = dir.path() / "openbox-ready";
  manager_ = std::make_unique<ChildProcess>(
      "/usr/bin/openbox",
      ChildProcess::Options{.args = {"--sm-disable", "--startup", "touch '" + ready.string() + "'"},
                            .env = {DisplayEnv(), "XDG_CONFIG_HOME=" + home,
                                    "XDG_CACHE_HOME=" + home, "XDG_DATA_HOME=" + home}});
  if (!PollUntil(kEventBound, [&] { return std::filesystem::exists(ready); })) {
    throw std::runtime_error("openbox did not start");
  }
}

XServer::~XServer() {
  Thaw();
  manager_.reset();
}

void XServer::Freeze() { kill(xvfb_->pid(), SIGSTOP); }

void XServer::Thaw() { kill(xvfb_->pid(), SIGCONT); }

xcb_atom_t XServer::Intern(const std::string& name) {
  xcb_atom_t atom = AtomOf(c(), InternCookie(c(), name, false));
  if (atom == XCB_ATOM_NONE) throw std::runtime_error("cannot intern " + name);
  return atom;
}

void XServer::SyncWithManager() {
  if (!manager_) return;
  // The manager handles requests in order and answers this one with a
  // property on a window that it does not otherwise touch.
  xcb_window_t probe = xcb_generate_id(c());
  xcb_create_window(c(), XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = probe;
  event.type = Intern("_NET_REQUEST_FRAME_EXTENTS");
  xcb_send_event(c(), 0, root_,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&event));
  xcb_atom_t extents = Intern("_NET_FRAME_EXTENTS");
  if (!PollUntil(kEventBound, [&] {
        return !Values32(c(), xcb_get_property(c(), 0, probe, extents, XCB_ATOM_CARDINAL, 0, 4))
                    .empty();
      })) {
    throw std::runtime_error("the window manager did not answer");
  }
  xcb_destroy_window(c(), probe);
  xcb_flush(c());
}

void XServer::LeaveGoneManagersProperties() {
  xcb_window_t gone = xcb_generate_id(c());
  xcb_create_window(c(), XCB_COPY_FROM_PARENT, gone, root_, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_atom_t check = Intern("_NET_SUPPORTING_WM_CHECK");
  xcb_change_property(c(), XCB_PROP_MODE_REPLACE, root_, check, XCB_ATOM_WINDOW, 32, 1, &gone);
  xcb_atom_t supported[] = {Intern("_NET_SUPPORTED"), Intern("_NET_CLIENT_LIST"),
                            Intern("_NET_CLOSE_WINDOW"), check};
  xcb_change_property(c(), XCB_PROP_MODE_REPLACE, root_, supported[0], XCB_ATOM_ATOM, 32, 4,
                      supported);
  xcb_change_property(c(), XCB_PROP_MODE_REPLACE, root_, supported[1], XCB_ATOM_WINDOW, 32, 0,
                      nullptr);
  xcb_destroy_window(c(), gone);
  free(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
}

void XServer::SendMessage(std::uint32_t window, const std::string& type) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Intern(type);
  xcb_send_event(c(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  free(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr));
}
