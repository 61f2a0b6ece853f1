#include "support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the display number that Xvfb writes to `fd` once it accepts
// clients, waiting at most 10 seconds.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  auto deadline = Clock::now() + std::chrono::seconds(10);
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

}  // namespace

XServer::XServer(Manager manager, const TempDir& dir, ClientProcesses client_processes) {
  int fds[2];
  if (pipe2(fds, 0) != 0) throw std::runtime_error("pipe failed");
  UniqueFd reader(fds[0]);
  UniqueFd writer(fds[1]);
  fcntl(reader.get(), F_SETFD, FD_CLOEXEC);  // only the writing end goes to Xvfb
  std::vector<std::string> args = {
      "-displayfd", std::to_string(writer.get()), "-nolisten", "tcp", "-screen", "0", "640x480x24"};
  if (client_processes == ClientProcesses::kUnknown) {
    args.insert(args.end(), {"-extension", "X-Resource"});
  }
  xvfb_ = std::make_unique<ChildProcess>("/usr/bin/Xvfb", ChildProcess::Options{.args = args});
  writer.Reset();
  display_ = ":" + ReadDisplayNumber(reader.get());

  connection_ = xcb_connect(display_.c_str(), nullptr);
  if (xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    throw std::runtime_error("cannot connect to Xvfb on " + display_);
  }
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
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
  if (!PollUntil(std::chrono::seconds(10), [&] { return std::filesystem::exists(ready); })) {
    throw std::runtime_error("openbox did not start");
  }
}

XServer::~XServer() {
  Thaw();
  manager_.reset();
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

void XServer::Freeze() { kill(xvfb_->pid(), SIGSTOP); }

void XServer::Thaw() { kill(xvfb_->pid(), SIGCONT); }

xcb_atom_t XServer::Intern(const std::string& name) {
  auto* reply = xcb_intern_atom_reply(
      connection_,
      xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr);
  if (reply == nullptr) throw std::runtime_error("cannot intern " + name);
  xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

std::vector<std::uint32_t> XServer::Values(xcb_window_t window, xcb_atom_t property,
                                           xcb_atom_t type) {
  auto* reply = xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1024), nullptr);
  std::vector<std::uint32_t> values;
  if (reply != nullptr && reply->format == 32) {
    auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

void XServer::SyncWithManager() {
  if (!manager_) return;
  // The manager handles requests in order and answers this one with a
  // property on a window that it does not otherwise touch.
  xcb_window_t probe = xcb_generate_id(connection_);
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = probe;
  event.type = Intern("_NET_REQUEST_FRAME_EXTENTS");
  xcb_send_event(connection_, 0, root_,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&event));
  xcb_atom_t extents = Intern("_NET_FRAME_EXTENTS");
  if (!PollUntil(std::chrono::seconds(10),
                 [&] { return !Values(probe, extents, XCB_ATOM_CARDINAL).empty(); })) {
    throw std::runtime_error("the window manager did not answer");
  }
  xcb_destroy_window(connection_, probe);
  xcb_flush(connection_);
}

void XServer::LeaveGoneManagersProperties() {
  xcb_window_t gone = xcb_generate_id(connection_);
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, gone, root_, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_atom_t check = Intern("_NET_SUPPORTING_WM_CHECK");
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, check, XCB_ATOM_WINDOW, 32, 1,
                      &gone);
  xcb_atom_t supported[] = {Intern("_NET_SUPPORTED"), Intern("_NET_CLIENT_LIST"),
                            Intern("_NET_CLOSE_WINDOW"), check};
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, supported[0], XCB_ATOM_ATOM, 32, 4,
                      supported);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, supported[1], XCB_ATOM_WINDOW, 32,
                      0, nullptr);
  xcb_destroy_window(connection_, gone);
  free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void XServer::SendMessage(std::uint32_t window, const std::string& type) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Intern(type);
  xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}
