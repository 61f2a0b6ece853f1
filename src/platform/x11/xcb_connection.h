#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ending/connection_cutter.h"
#include "platform/unique_fd.h"

// Our X connections: how they are made and cut, owners for what xcb hands
// out, and the few reads that every X client of ours makes.

/// Frees a reply or error that xcb allocated.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
/// Owns a reply or error that xcb allocated; empty where none came.
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

/// Owns a connection to an X display, also a failed one, which xcb makes
/// all the same. A display on this machine is reached through a socket of
/// our own, so that a ConnectionCutter installed on the making thread can
/// cut it from another thread while the server does not answer; a cut
/// connection fails, and every wait on it ends.
class XcbConnection {
 public:
  explicit XcbConnection(const std::string& display);
  ~XcbConnection();
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;

  [[nodiscard]] bool ok() const { return xcb_connection_has_error(c_) == 0; }
  [[nodiscard]] xcb_connection_t* get() const { return c_; }

 private:
  xcb_connection_t* c_ = nullptr;
  ConnectionCutter* cutter_ = nullptr;  // the one it is registered with, if any
  UniqueFd watched_;                    // our own descriptor of its socket
};

/// Asks for the atom named `name`; with `only_if_exists` none is created.
[[nodiscard]] inline xcb_intern_atom_cookie_t InternCookie(xcb_connection_t* c,
                                                           std::string_view name,
                                                           bool only_if_exists) {
  return xcb_intern_atom(c, only_if_exists ? 1 : 0, static_cast<std::uint16_t>(name.size()),
                         name.data());
}

/// The atom that `cookie` asked for; XCB_ATOM_NONE where it does not exist
/// or no reply came.
[[nodiscard]] inline xcb_atom_t AtomOf(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

/// The values of the 32-bit property that `cookie` asked for; empty where it
/// is missing, of another type (the server then sends no values) or of
/// another format.
[[nodiscard]] inline std::vector<std::uint32_t> Values32(xcb_connection_t* c,
                                                         xcb_get_property_cookie_t cookie) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
  if (!reply || reply->format != 32) return {};
  auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

/// This machine's name, as X clients give it in WM_CLIENT_MACHINE and the
/// authority file keys local displays by it; empty where it cannot be read.
[[nodiscard]] std::string HostName();

/// Whether a window manager runs: the root's `wm_check` property
/// (_NET_SUPPORTING_WM_CHECK) names a window whose own property names it
/// again. One that has gone may leave its root properties behind, but not
/// its check window.
[[nodiscard]] inline bool WindowManagerRuns(xcb_connection_t* c, xcb_window_t root,
                                            xcb_atom_t wm_check) {
  if (wm_check == XCB_ATOM_NONE) return false;
  auto check = Values32(c, xcb_get_property(c, 0, root, wm_check, XCB_ATOM_WINDOW, 0, 1));
  if (check.size() != 1) return false;
  auto self = Values32(c, xcb_get_property(c, 0, check[0], wm_check, XCB_ATOM_WINDOW, 0, 1));
  return self.size() == 1 && self[0] == check[0];
}
