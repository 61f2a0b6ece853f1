// Counts the distinct colours in a rectangle of the screen, as the X server
// holds it: one GetImage of the root window, so that a test can tell a
// painted window from one flat colour.
//
//   screen_colours X Y WIDTH HEIGHT
//
// Prints the count. The rectangle is cut to the screen. Exit status 2 for
// wrong arguments, 1 where the display or the image cannot be had.
//
// xwd is no witness here: on a display where the window manager's frames
// and the program's windows use different colormaps, it builds its picture
// window by window, and takes a window that lies wholly over another with
// the same visual and colormap from the one beneath, which the server
// gives as black where it is covered.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// The bits one pixel of `depth` takes in a Z-format image.
int BitsPerPixel(const xcb_setup_t* setup, std::uint8_t depth) {
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == depth) return it.data->bits_per_pixel;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: screen_colours X Y WIDTH HEIGHT\n");
    return 2;
  }
  int x = std::atoi(argv[1]);
  int y = std::atoi(argv[2]);
  int width = std::atoi(argv[3]);
  int height = std::atoi(argv[4]);

  std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(c.get())) {
    std::fprintf(stderr, "screen_colours: no display\n");
    return 1;
  }
  const xcb_setup_t* setup = xcb_get_setup(c.get());
  xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  int left = std::max(x, 0);
  int top = std::max(y, 0);
  int right = std::min(x + width, static_cast<int>(screen->width_in_pixels));
  int bottom = std::min(y + height, static_cast<int>(screen->height_in_pixels));
  if (right <= left || bottom <= top) {
    std::printf("0\n");
    return 0;
  }
  int bits = BitsPerPixel(setup, screen->root_depth);
  if (bits != 24 && bits != 32) {
    std::fprintf(stderr, "screen_colours: %d bits per pixel; only 24 and 32 are read\n", bits);
    return 1;
  }

  std::unique_ptr<xcb_get_image_reply_t, FreeDeleter> image(xcb_get_image_reply(
      c.get(),
      xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                    static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                    static_cast<std::uint16_t>(right - left),
                    static_cast<std::uint16_t>(bottom - top), ~0u),
      nullptr));
  if (image == nullptr) {
    std::fprintf(stderr, "screen_colours: the server gave no image\n");
    return 1;
  }

  // Rows are padded to the server's scanline unit.
  const std::uint8_t* data = xcb_get_image_data(image.get());
  int rows = bottom - top;
  int columns = right - left;
  int bytes = bits / 8;
  int stride = xcb_get_image_data_length(image.get()) / rows;
  bool lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  std::unordered_set<std::uint32_t> seen;
  for (int row = 0; row < rows; ++row) {
    const std::uint8_t* pixel = data + row * stride;
    for (int column = 0; column < columns; ++column, pixel += bytes) {
      std::uint32_t value = 0;
      for (int i = 0; i < bytes; ++i) {
        int shift = lsb_first ? 8 * i : 8 * (bytes - 1 - i);
        value |= static_cast<std::uint32_t>(pixel[i]) << shift;
      }
      seen.insert(value & 0xFFFFFFu);
    }
  }
  std::printf("%zu\n", seen.size());
  return 0;
}
