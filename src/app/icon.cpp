/*
 * Rasterizes the prompt glyph by testing each pixel at a 4 x 4 grid of sample points against the
 * glyph's geometry. It then blends the base and accent colours by the fraction of samples that
 * hit.
 */
#include "app/icon.hpp"

#include <algorithm>
#include <cmath>

namespace ulvaro::app {
namespace {

struct Pt {
    double x, y;
};

double segment_distance(Pt p, Pt a, Pt b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    // t is where p projects onto the line through a and b, as a fraction of the segment. Clamping
    // it to 0..1 keeps the nearest point between the two ends.
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Whether a point of the unit square lies on the glyph.
bool on_glyph(Pt p) {
    // A point within half a stroke of either segment lies on the chevron.
    constexpr double kHalfStroke = 0.055;
    constexpr Pt top{0.22, 0.28}, tip{0.50, 0.50}, bottom{0.22, 0.72};
    if (segment_distance(p, top, tip) <= kHalfStroke) return true;
    if (segment_distance(p, tip, bottom) <= kHalfStroke) return true;
    return p.x >= 0.54 && p.x <= 0.80 && p.y >= 0.64 && p.y <= 0.75;  // the underscore
}

std::uint8_t channel(std::uint32_t rgb, int shift) {
    return static_cast<std::uint8_t>((rgb >> shift) & 0xff);
}

}  // namespace

Icon draw_icon(int size) {
    Icon icon{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
    constexpr int kSamples = 4;  // per axis, for smooth edges at small sizes
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx)
                    hits += on_glyph(
                        {(x + (sx + 0.5) / kSamples) / size, (y + (sy + 0.5) / kSamples) / size});
            // Coverage example: 8 of 16 samples gives c = 0.5, so red becomes lround(0x0d * 0.5 +
            // 0x4a * 0.5) = lround(43.5) = 44.
            const double c = static_cast<double>(hits) / (kSamples * kSamples);
            std::uint8_t* px = &icon.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            for (int i = 0; i < 3; ++i) {
                // Shifts of 16, 8 and 0 take red, green and blue out of the packed 0xRRGGBB
                // constants.
                const int shift = 16 - 8 * i;
                px[i] = static_cast<std::uint8_t>(std::lround(channel(kIconBase, shift) * (1 - c) +
                                                              channel(kIconAccent, shift) * c));
            }
            const bool corner = (x == 0 || x == size - 1) && (y == 0 || y == size - 1);
            // Only the four corner pixels get the reduced alpha; every other pixel is opaque.
            px[3] = corner ? kIconCornerAlpha : 255;
        }
    return icon;
}

Icon default_window_icon() {
    // 32 x 32 pixels at 4 bytes each gives 4,096 bytes.
    return draw_icon(32);
}

}  // namespace ulvaro::app
