#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

struct xcb_connection_t;

/// The frame a window manager puts around a window: its width on each side.
struct FrameExtents {
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
};

/// Asks the window manager which frame it will put around `window`, not yet
/// mapped, as EWMH lets a client ask (`_NET_REQUEST_FRAME_EXTENTS`), and
/// waits up to `bound` for its answer, the window's `_NET_FRAME_EXTENTS`.
/// Nothing where no window manager runs, where it does not take such
/// requests, or where it gave no answer in time. Uses the caller's
/// connection `c` and reads no events from it.
[[nodiscard]] std::optional<FrameExtents> RequestFrameExtents(xcb_connection_t* c,
                                                              std::uint32_t window,
                                                              std::chrono::milliseconds bound);
