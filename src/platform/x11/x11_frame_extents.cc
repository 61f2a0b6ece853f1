/*
 * Finds a window's frame sizes by asking the window manager and polling the window's property
 * until four values appear or time runs out. The checks come first, so a request that nobody would
 * answer costs no wait. The connection stays the caller's and is left open.
 */
#include "platform/x11/x11_frame_extents.h"

#include <algorithm>
#include <thread>

#include "platform/x11/xcb_connection.h"

std::optional<FrameExtents> RequestFrameExtents(xcb_connection_t* c, std::uint32_t window,
                                                std::chrono::milliseconds bound) {
  if (c == nullptr || xcb_connection_has_error(c) != 0) return std::nullopt;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (screen == nullptr) return std::nullopt;
  xcb_window_t root = screen->root;

  // All four requests go out before the first reply is read, so the lookups share one round trip
  // instead of taking four.
  auto supported_cookie = InternCookie(c, "_NET_SUPPORTED", true);
  auto check_cookie = InternCookie(c, "_NET_SUPPORTING_WM_CHECK", true);
  auto request_cookie = InternCookie(c, "_NET_REQUEST_FRAME_EXTENTS", true);
  auto extents_cookie = InternCookie(c, "_NET_FRAME_EXTENTS", true);
  xcb_atom_t supported = AtomOf(c, supported_cookie);
  xcb_atom_t check = AtomOf(c, check_cookie);
  xcb_atom_t request = AtomOf(c, request_cookie);
  xcb_atom_t extents = AtomOf(c, extents_cookie);
  if (supported == XCB_ATOM_NONE || check == XCB_ATOM_NONE || request == XCB_ATOM_NONE ||
      extents == XCB_ATOM_NONE) {
    return std::nullopt;
  }

  // A window manager runs and takes the request: one that has gone would
  // leave the wait to run its whole bound.
  if (!WindowManagerRuns(c, root, check)) return std::nullopt;
  // The length counts 32-bit units, so at most 4096 atoms are read; a request atom listed beyond
  // that counts as unsupported.
  std::vector<std::uint32_t> atoms =
      Values32(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096));
  if (std::find(atoms.begin(), atoms.end(), request) == atoms.end()) return std::nullopt;

  xcb_client_message_event_t ask{};
  ask.response_type = XCB_CLIENT_MESSAGE;
  ask.format = 32;
  ask.window = window;
  ask.type = request;
  // Sent to the root with these masks, the event reaches the client that redirects the root's
  // substructure, which is the window manager.
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&ask));
  xcb_flush(c);

  auto deadline = std::chrono::steady_clock::now() + bound;
  // The property is read before the clock is checked, so even a zero bound gets one read. With 12
  // ms and instant replies, reads fall near 0, 5, 10 and 15 ms, so the wait can overrun slightly.
  for (;;) {
    std::vector<std::uint32_t> sides =
        Values32(c, xcb_get_property(c, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4));
    if (sides.size() == 4) {
      return FrameExtents{.left = sides[0], .right = sides[1], .top = sides[2], .bottom = sides[3]};
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
