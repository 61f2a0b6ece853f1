// A small X11 client for the close-request tests. It maps one top-level
// window that names its process in _NET_WM_PID and lists WM_DELETE_WINDOW,
// prints "ready WINDOW" once the window is mapped, then one line for each
// client message it receives: the message's type, and for WM_PROTOCOLS the
// protocol. It closes when asked, unless told to ignore the request.
//
//   x11_test_client [--ignore-close | --ask-on-close] [--machine NAME | --no-machine]
//                   [--no-delete] [--claim-pid PID]
//
// --machine sets WM_CLIENT_MACHINE to NAME instead of this host's name,
// --no-machine leaves it unset, --no-delete leaves WM_DELETE_WINDOW out of
// WM_PROTOCOLS, --claim-pid puts PID in _NET_WM_PID instead of its own.
// --ask-on-close answers the first close request as a program with unsaved
// work does: it maps a second window, a dialog, and prints "dialog ID"
// once it is mapped; it then closes at nothing.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (reply == nullptr) std::exit(1);
  xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

std::string NameOf(xcb_connection_t* c, xcb_atom_t atom) {
  auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
  if (reply == nullptr) return "?";
  std::string name(xcb_get_atom_name_name(reply),
                   static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
  std::free(reply);
  return name;
}

void SetProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                 std::uint8_t format, std::size_t count, const void* data) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, format,
                      static_cast<std::uint32_t>(count), data);
}

}  // namespace

int main(int argc, char** argv) {
  bool ignore_close = false;
  bool ask_on_close = false;
  bool delete_protocol = true;
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string machine = host;
  bool set_machine = true;
  std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--ignore-close") {
      ignore_close = true;
    } else if (arg == "--ask-on-close") {
      ask_on_close = ignore_close = true;
    } else if (arg == "--no-delete") {
      delete_protocol = false;
    } else if (arg == "--no-machine") {
      set_machine = false;
    } else if (arg == "--machine" && i + 1 < argc) {
      machine = argv[++i];
    } else if (arg == "--claim-pid" && i + 1 < argc) {
      pid = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "x11_test_client: unknown argument %s\n", argv[i]);
      return 2;
    }
  }

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_atom_t wm_protocols = Intern(c, "WM_PROTOCOLS");
  xcb_atom_t wm_delete = Intern(c, "WM_DELETE_WINDOW");
  auto make_window = [&](const char* title) {
    xcb_window_t made = xcb_generate_id(c);
    std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, made, screen->root, 0, 0, 120, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    SetProperty(c, made, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, std::strlen(title), title);
    SetProperty(c, made, Intern(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    if (set_machine) {
      SetProperty(c, made, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, machine.size(),
                  machine.data());
    }
    // Some protocol is always listed, so that --no-delete differs only there.
    xcb_atom_t protocols[] = {Intern(c, "WM_TAKE_FOCUS"), wm_delete};
    SetProperty(c, made, wm_protocols, XCB_ATOM_ATOM, 32, delete_protocol ? 2 : 1, protocols);
    xcb_map_window(c, made);
    xcb_flush(c);
    return made;
  };
  xcb_window_t window = make_window("tarvok-test-client");
  xcb_window_t dialog = XCB_WINDOW_NONE;

  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAP_NOTIFY) {
      auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
      if (mapped->window == window) std::printf("ready %u\n", window);
      if (mapped->window == dialog && dialog != XCB_WINDOW_NONE) std::printf("dialog %u\n", dialog);
    } else if (type == XCB_CLIENT_MESSAGE) {
      auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
      std::string line = NameOf(c, message->type);
      if (message->type == wm_protocols) line += " " + NameOf(c, message->data.data32[0]);
      std::printf("%s\n", line.c_str());
      bool close = message->type == wm_protocols && message->data.data32[0] == wm_delete;
      if (close && ask_on_close && dialog == XCB_WINDOW_NONE) dialog = make_window("Save changes?");
      if (close && !ignore_close) {
        std::fflush(stdout);
        std::free(event);
        xcb_disconnect(c);
        return 0;
      }
    }
    std::fflush(stdout);
    std::free(event);
  }
  return 1;  // the server went away
}
