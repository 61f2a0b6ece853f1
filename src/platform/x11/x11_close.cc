#include "platform/x11/x11_close.h"

#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/x11/xcb_connection.h"

namespace {

// Atoms that no client has interned are XCB_ATOM_NONE: then no window can
// carry the property, and nothing is created on the server by looking.
struct Atoms {
  xcb_atom_t wm_check, supported, client_list, close_window;
  xcb_atom_t wm_pid, wm_state, wm_protocols, wm_delete;
};

Atoms InternAtoms(xcb_connection_t* c) {
  constexpr std::string_view kNames[] = {"_NET_SUPPORTING_WM_CHECK",
                                         "_NET_SUPPORTED",
                                         "_NET_CLIENT_LIST",
                                         "_NET_CLOSE_WINDOW",
                                         "_NET_WM_PID",
                                         "WM_STATE",
                                         "WM_PROTOCOLS",
                                         "WM_DELETE_WINDOW"};
  xcb_intern_atom_cookie_t cookies[std::size(kNames)];
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    cookies[i] = InternCookie(c, kNames[i], true);
  }
  xcb_atom_t atoms[std::size(kNames)];
  for (std::size_t i = 0; i < std::size(kNames); ++i) atoms[i] = AtomOf(c, cookies[i]);
  return {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5], atoms[6], atoms[7]};
}

xcb_get_property_cookie_t GetProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t max_values) {
  return xcb_get_property(c, 0, window, property, type, 0, max_values);
}

Reply<xcb_get_property_reply_t> PropertyReply(xcb_connection_t* c,
                                              xcb_get_property_cookie_t cookie) {
  return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr));
}

bool Contains(const std::vector<std::uint32_t>& values, std::uint32_t value) {
  return value != XCB_ATOM_NONE && std::find(values.begin(), values.end(), value) != values.end();
}

std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_query_tree_cookie_t cookie) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookie, nullptr));
  if (!tree) return {};
  xcb_window_t* children = xcb_query_tree_children(tree.get());
  return {children, children + xcb_query_tree_children_length(tree.get())};
}

// A running window manager that closes windows on request. One that has
// gone may leave its root properties behind, but not its check window,
// which names itself.
bool ManagerClosesWindows(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms) {
  if (atoms.wm_check == XCB_ATOM_NONE || atoms.close_window == XCB_ATOM_NONE) return false;
  auto check = Values32(c, GetProperty(c, root, atoms.wm_check, XCB_ATOM_WINDOW, 1));
  if (check.size() != 1) return false;
  auto self = Values32(c, GetProperty(c, check[0], atoms.wm_check, XCB_ATOM_WINDOW, 1));
  if (self.size() != 1 || self[0] != check[0]) return false;
  return Contains(Values32(c, GetProperty(c, root, atoms.supported, XCB_ATOM_ATOM, 4096)),
                  atoms.close_window);
}

// The client window of a top-level window: itself, or the nearest window
// below it that carries WM_STATE, as a window manager that frames its
// clients sets it; the window itself where none does.
xcb_window_t ClientOf(xcb_connection_t* c, xcb_window_t top, xcb_atom_t wm_state) {
  if (wm_state == XCB_ATOM_NONE) return top;
  std::vector<xcb_window_t> level{top};
  while (!level.empty()) {
    std::vector<xcb_get_property_cookie_t> states;
    for (xcb_window_t window : level) {
      states.push_back(GetProperty(c, window, wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0));
    }
    std::optional<xcb_window_t> found;
    for (std::size_t i = 0; i < level.size(); ++i) {
      auto reply = PropertyReply(c, states[i]);
      if (!found && reply && reply->type != XCB_ATOM_NONE) found = level[i];
    }
    if (found) return *found;
    std::vector<xcb_query_tree_cookie_t> trees;
    for (xcb_window_t window : level) trees.push_back(xcb_query_tree(c, window));
    level.clear();
    for (xcb_query_tree_cookie_t tree : trees) {
      auto children = Children(c, tree);
      level.insert(level.end(), children.begin(), children.end());
    }
  }
  return top;
}

std::vector<xcb_window_t> TopLevelClients(xcb_connection_t* c, xcb_window_t root,
                                          const Atoms& atoms) {
  std::vector<xcb_window_t> clients;
  for (xcb_window_t child : Children(c, xcb_query_tree(c, root))) {
    clients.push_back(ClientOf(c, child, atoms.wm_state));
  }
  return clients;
}

// The local process that a client-ids reply names, if it names one: a
// client the server cannot name a process for (over TCP, say) gives no
// value.
std::optional<std::uint32_t> LocalClientPid(const xcb_res_query_client_ids_reply_t* reply) {
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem;
       xcb_res_client_id_value_next(&it)) {
    const auto& [client, length] = *it.data;  // which id this value is, and its size
    if ((client.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
        xcb_res_client_id_value_value_length(it.data) == 1) {
      return *xcb_res_client_id_value_value(it.data);
    }
  }
  return std::nullopt;
}

// Whether the server can tell which local process a client is, numbered as
// we number processes: X-Resource 1.2 or later, and it names our own
// connection (the client of our resource-id base) by our PID. A server in a
// PID namespace of its own (Xvfb or a nested session in a container) gives
// the numbers of that namespace, where the target's number may belong to
// another program; it cannot see us there, and names us otherwise.
bool ServerNumbersProcessesAsWeDo(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_res_id);
  if (extension == nullptr || !extension->present) return false;
  Reply<xcb_res_query_version_reply_t> version(
      xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
  if (!version || version->server_major < 1 ||
      (version->server_major == 1 && version->server_minor < 2)) {
    return false;
  }
  xcb_res_client_id_spec_t own{xcb_get_setup(c)->resource_id_base,
                               XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  Reply<xcb_res_query_client_ids_reply_t> reply(
      xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &own), nullptr));
  return reply && LocalClientPid(reply.get()) == static_cast<std::uint32_t>(getpid());
}

// Those of `windows` whose client is process `pid`, as the server knows it
// from the client's connection. A window's own properties are whatever its
// client wrote there: any client can name any process, and one in a PID
// namespace of its own names a number of that namespace.
std::vector<xcb_window_t> MadeByProcess(xcb_connection_t* c,
                                        const std::vector<xcb_window_t>& windows,
                                        std::int32_t pid) {
  if (windows.empty() || !ServerNumbersProcessesAsWeDo(c)) return {};
  std::vector<xcb_res_query_client_ids_cookie_t> cookies;
  for (xcb_window_t window : windows) {
    xcb_res_client_id_spec_t query{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    cookies.push_back(xcb_res_query_client_ids(c, 1, &query));
  }
  std::vector<xcb_window_t> made;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, cookies[i], nullptr));
    if (reply && LocalClientPid(reply.get()) == static_cast<std::uint32_t>(pid)) {
      made.push_back(windows[i]);
    }
  }
  return made;
}

// The candidates that process `pid` on this machine owns and that can be
// asked to close.
std::vector<xcb_window_t> OwnedClosable(xcb_connection_t* c,
                                        const std::vector<xcb_window_t>& candidates,
                                        std::int32_t pid, const Atoms& atoms) {
  if (atoms.wm_pid == XCB_ATOM_NONE || atoms.wm_delete == XCB_ATOM_NONE) return {};
  struct Cookies {
    xcb_get_property_cookie_t pid, machine, protocols;
  };
  std::vector<Cookies> cookies;
  for (xcb_window_t window : candidates) {
    cookies.push_back(
        {GetProperty(c, window, atoms.wm_pid, XCB_ATOM_CARDINAL, 1),
         GetProperty(c, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 64),
         GetProperty(c, window, atoms.wm_protocols, XCB_ATOM_ATOM, 64)});
  }
  std::string host = HostName();
  std::vector<xcb_window_t> owned;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto pids = Values32(c, cookies[i].pid);
    auto machine = PropertyReply(c, cookies[i].machine);
    auto protocols = Values32(c, cookies[i].protocols);
    if (pids.size() != 1 || pids[0] != static_cast<std::uint32_t>(pid)) continue;
    // A program on another host, or in a sandbox with a PID space of its
    // own, may carry the same number.
    if (machine && machine->type != XCB_ATOM_NONE) {
      std::string_view name(static_cast<const char*>(xcb_get_property_value(machine.get())),
                            static_cast<std::size_t>(xcb_get_property_value_length(machine.get())));
      if (machine->format != 8 || machine->bytes_after != 0 || host.empty() || name != host) {
        continue;
      }
    }
    if (Contains(protocols, atoms.wm_delete)) owned.push_back(candidates[i]);
  }
  return MadeByProcess(c, owned, pid);
}

struct Screen {
  xcb_window_t root;
  bool managed;  // by a window manager that closes windows on request
  std::vector<xcb_window_t> windows;
};

std::vector<Screen> FindWindows(xcb_connection_t* c, std::int32_t pid, const Atoms& atoms) {
  std::vector<Screen> screens;
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
    xcb_window_t root = it.data->root;
    bool managed = ManagerClosesWindows(c, root, atoms);
    std::vector<xcb_window_t> candidates;
    if (managed) {
      candidates = Values32(c, GetProperty(c, root, atoms.client_list, XCB_ATOM_WINDOW, 65536));
    } else {
      candidates = TopLevelClients(c, root, atoms);
    }
    screens.push_back({root, managed, OwnedClosable(c, candidates, pid, atoms)});
  }
  return screens;
}

// A connection to a display and the windows of one process found there;
// none where the display is not named or cannot be reached.
struct Search {
  Search(const std::string& display, std::int32_t pid) {
    // An empty name would make xcb fall back to DISPLAY.
    if (display.empty()) return;
    connection = std::make_unique<XcbConnection>(display);
    if (!connection->ok()) return;
    atoms = InternAtoms(connection->get());
    screens = FindWindows(connection->get(), pid, atoms);
  }

  std::unique_ptr<XcbConnection> connection;
  Atoms atoms{};
  std::vector<Screen> screens;
};

}  // namespace

std::string DisplayFromEnvironment() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr ? display : "";
}

std::vector<std::uint32_t> WindowsToClose(const std::string& display, std::int32_t pid) {
  Search search(display, pid);
  std::vector<std::uint32_t> windows;
  for (const Screen& screen : search.screens) {
    windows.insert(windows.end(), screen.windows.begin(), screen.windows.end());
  }
  return windows;
}

int AskWindowsToClose(const std::string& display, std::int32_t pid,
                      const std::function<bool()>& may_send) {
  Search search(display, pid);
  bool found = std::any_of(search.screens.begin(), search.screens.end(),
                           [](const Screen& screen) { return !screen.windows.empty(); });
  // The server may have taken its time: the process may be gone by now.
  if (!found || (may_send && !may_send())) return 0;
  xcb_connection_t* c = search.connection->get();
  const Atoms& atoms = search.atoms;

  std::vector<xcb_void_cookie_t> sent;
  for (const Screen& screen : search.screens) {
    for (xcb_window_t window : screen.windows) {
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = window;
      if (screen.managed) {
        event.type = atoms.close_window;
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = 2;  // the source of the request: a pager, on the user's behalf
        sent.push_back(xcb_send_event_checked(
            c, 0, screen.root,
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
            reinterpret_cast<const char*>(&event)));
      } else {
        event.type = atoms.wm_protocols;
        event.data.data32[0] = atoms.wm_delete;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With no event mask the event goes to the client that made the window.
        sent.push_back(xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                              reinterpret_cast<const char*>(&event)));
      }
    }
  }
  // Each check waits for the server, so every request has been handled
  // before the connection closes. A window that went meanwhile fails.
  int asked = 0;
  for (xcb_void_cookie_t cookie : sent) {
    Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    if (!error) ++asked;
  }
  return asked;
}
