// The frame a window manager will put around a window not yet mapped, on a
// private Xvfb with and without openbox.
#include "platform/x11/x11_frame_extents.h"

#include <gtest/gtest.h>

#include "support/x_server.h"

namespace {

using std::chrono::seconds;

// An unmapped top-level window of a connection of the test's own.
struct UnmappedWindow {
  explicit UnmappedWindow(const std::string& display) : connection(display) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    window = xcb_generate_id(connection.get());
    xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_flush(connection.get());
  }
  XcbConnection connection;
  xcb_window_t window = XCB_WINDOW_NONE;
};

TEST(FrameExtents, OpenboxTellsTheFrameBeforeTheWindowIsMapped) {
  TempDir dir;
  XServer server(XServer::Manager::kOpenbox, dir);
  UnmappedWindow window(server.display());
  ASSERT_TRUE(window.connection.ok());
  std::optional<FrameExtents> extents =
      RequestFrameExtents(window.connection.get(), window.window, seconds(10));
  ASSERT_TRUE(extents.has_value());
  // A title bar above, borders on the other sides.
  EXPECT_GT(extents->top, extents->bottom);
  EXPECT_GT(extents->left, 0u);
  EXPECT_EQ(extents->left, extents->right);
}

TEST(FrameExtents, NoneWithoutAWindowManagerOrConnection) {
  TempDir dir;
  XServer server(XServer::Manager::kNone, dir);
  UnmappedWindow window(server.display());
  ASSERT_TRUE(window.connection.ok());
  EXPECT_FALSE(RequestFrameExtents(window.connection.get(), window.window, seconds(10)));
  EXPECT_FALSE(RequestFrameExtents(nullptr, window.window, seconds(10)));
}

// A window manager that has gone leaves its root properties behind; the
// request is not sent, so the wait, as long as it may be, never starts.
TEST(FrameExtents, NoneForAWindowManagerThatHasGone) {
  TempDir dir;
  XServer server(XServer::Manager::kNone, dir);
  UnmappedWindow window(server.display());
  ASSERT_TRUE(window.connection.ok());
  xcb_connection_t* c = window.connection.get();
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_atom_t check = AtomOf(c, InternCookie(c, "_NET_SUPPORTING_WM_CHECK", false));
  xcb_atom_t supported = AtomOf(c, InternCookie(c, "_NET_SUPPORTED", false));
  xcb_atom_t request = AtomOf(c, InternCookie(c, "_NET_REQUEST_FRAME_EXTENTS", false));
  (void)AtomOf(c, InternCookie(c, "_NET_FRAME_EXTENTS", false));  // asked for by the request
  // The check names a window that no longer names itself: a window of ours
  // without the property stands for the one destroyed with its manager.
  xcb_window_t stale = window.window;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, check, XCB_ATOM_WINDOW, 32, 1,
                      &stale);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, supported, XCB_ATOM_ATOM, 32, 1,
                      &request);
  xcb_flush(c);
  EXPECT_FALSE(RequestFrameExtents(c, window.window, std::chrono::hours(1)));
}

}  // namespace
