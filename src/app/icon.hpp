#pragma once
// The ">_" artwork of the window and package icons, drawn in code.
#include <cstdint>
#include <vector>

namespace ulvaro::app {

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // straight RGBA, rows top to bottom
};

inline constexpr std::uint32_t kIconAccent = 0x4a90d9;  // the page's accent colour
inline constexpr std::uint32_t kIconBase = 0x0d0f11;    // the page's base colour
inline constexpr std::uint8_t kIconCornerAlpha = 236;

// A square icon of `size` pixels: a blue prompt glyph on the base colour, the
// four corner pixels slightly transparent.
Icon draw_icon(int size);

// The default window icon: 32 x 32, 4,096 bytes.
Icon default_window_icon();

}  // namespace ulvaro::app
