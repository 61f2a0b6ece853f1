#include "platform/x11/x11_close.h"

#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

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

// A running window manager that closes windows on request.
bool ManagerClosesWindows(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms) {
  if (atoms.close_window == XCB_ATOM_NONE || !WindowManagerRuns(c, root, atoms.wm_check)) {
    return false;
  }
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
// none where the display is not named or cannot be reached. With
// `watch_roots`, the roots' changes of children and properties are
// selected before the windows are looked for, so that no window mapped
// after the search goes unseen.
struct Search {
  Search(const std::string& display, std::int32_t pid, bool watch_roots = false) : pid(pid) {
    // An empty name would make xcb fall back to DISPLAY.
    if (display.empty()) return;
    connection = std::make_unique<XcbConnection>(display);
    if (!connection->ok()) return;
    xcb_connection_t* c = connection->get();
    if (watch_roots) {
      const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                    XCB_EVENT_MASK_PROPERTY_CHANGE};
      for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        xcb_change_window_attributes(c, it.data->root, XCB_CW_EVENT_MASK, mask);
      }
    }
    atoms = InternAtoms(c);
    screens = FindWindows(c, pid, atoms);
  }

  [[nodiscard]] bool Found() const {
    return std::any_of(screens.begin(), screens.end(),
                       [](const Screen& screen) { return !screen.windows.empty(); });
  }

  std::int32_t pid;
  std::unique_ptr<XcbConnection> connection;
  Atoms atoms{};
  std::vector<Screen> screens;
};

// Those of `windows` that are mapped, as far as the server tells.
std::vector<xcb_window_t> Shown(xcb_connection_t* c, const std::vector<xcb_window_t>& windows) {
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  for (xcb_window_t window : windows) cookies.push_back(xcb_get_window_attributes(c, window));
  std::vector<xcb_window_t> shown;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, cookies[i], nullptr));
    if (reply && reply->map_state == XCB_MAP_STATE_VIEWABLE) shown.push_back(windows[i]);
  }
  return shown;
}

// The windows of `screens` that are shown: those a window manager lists as
// its clients (it lists what a client asked to show, and may map the window
// itself only later, in a frame), and on a screen without one those mapped.
std::vector<xcb_window_t> ShownWindows(xcb_connection_t* c, const std::vector<Screen>& screens) {
  std::vector<xcb_window_t> shown, unmanaged;
  for (const Screen& screen : screens) {
    auto& into = screen.managed ? shown : unmanaged;
    into.insert(into.end(), screen.windows.begin(), screen.windows.end());
  }
  for (xcb_window_t window : Shown(c, unmanaged)) shown.push_back(window);
  return shown;
}

// Asks each window that `search` found to close; returns how many were.
int SendCloseRequests(const Search& search) {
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

// After the close requests: a window of the process that is shown and was
// not when it was asked is a question to its user, such as "save changes?".
// Each change of the roots' children or properties (a window mapped, the
// window manager's client list changed) is a reason to look again.
class X11QuestionWatch final : public QuestionWatch {
 public:
  X11QuestionWatch(Search search, std::vector<xcb_window_t> shown)
      : search_(std::move(search)), shown_(std::move(shown)) {}

  int fd() const override { return xcb_get_file_descriptor(search_.connection->get()); }

  News Read() override {
    xcb_connection_t* c = search_.connection->get();
    // Events that came while the requests were checked wait in xcb's queue,
    // where no poll sees them.
    bool changed = std::exchange(unread_, false);
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        changed = true;
        std::free(event);
      }
      if (xcb_connection_has_error(c) != 0) return News::kBroken;
      if (!changed) return News::kNone;
      changed = false;
      try {
        for (xcb_window_t window : ShownWindows(c, FindWindows(c, search_.pid, search_.atoms))) {
          if (std::find(shown_.begin(), shown_.end(), window) == shown_.end()) {
            return News::kQuestion;
          }
        }
      } catch (const std::exception&) {
        return News::kBroken;  // no memory for the lists
      }
      // Those that came during the search are in the queue too: looked at
      // before the next wait.
    }
  }

 private:
  Search search_;
  std::vector<xcb_window_t> shown_;
  bool unread_ = true;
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
  // The server may have taken its time: the process may be gone by now.
  if (!search.Found() || (may_send && !may_send())) return 0;
  return SendCloseRequests(search);
}

namespace {

class X11CloseRoute final : public CloseRoute {
 public:
  explicit X11CloseRoute(std::string display) : display_(std::move(display)) {}

  CloseAnswer Ask(const CloseTarget& target) override {
    try {
      Search search(display_, target.pid, true);
      if (!search.Found() || !target.may_send()) return {};
      std::vector<xcb_window_t> shown = ShownWindows(search.connection->get(), search.screens);
      int asked = SendCloseRequests(search);
      if (asked == 0) return {};
      return {asked, std::make_unique<X11QuestionWatch>(std::move(search), std::move(shown))};
    } catch (const std::exception&) {
      return {};  // nothing was sent, or that cannot be told
    }
  }

 private:
  const std::string display_;
};

}  // namespace

std::unique_ptr<CloseRoute> MakeX11CloseRoute(std::string display) {
  return std::make_unique<X11CloseRoute>(std::move(display));
}
