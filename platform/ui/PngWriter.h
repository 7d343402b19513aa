#pragma once

#include <cstdint>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace sondrift::ui {

// The PNG bytes of a cairo image surface, written for speed rather than size: the display
// sends them over the loopback, where a few more kilobytes cost nothing and the main
// thread's milliseconds do (a take view's drawing encodes about five times faster than with
// cairo's own writer). Straight alpha, as PNG wants it; empty when the encoder fails.
std::vector<std::uint8_t> encodePNG(cairo_surface_t* surface);

}  // namespace sondrift::ui
