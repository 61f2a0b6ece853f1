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

}  // namespace
