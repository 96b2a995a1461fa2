// The window's images as pixels, before any of them reaches the graphics
// card: the built-in bitmaps, the choice of logo for the display scale, and
// the generated glow along the bottom of the card.
//
// Pixels are kept straight (not premultiplied): the toolkit blends with
// source alpha, and premultiplied texels would be darkened a second time at
// every soft edge.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/window_values.h"

namespace corvane {

// The raw form: width and height as little-endian unsigned 32-bit numbers,
// then the pixels. Checks only that the 8 header bytes are there and takes
// the rest as the pixels; nullopt when the header is missing or the pixels
// are too few for the size.
std::optional<Bitmap> read_raw_bitmap(std::span<const unsigned char> bytes);

// The edge lengths of the built-in logo bitmaps, in the order they are stored.
inline constexpr std::array<uint32_t, 7> LOGO_SIZES = {24, 32, 48, 64, 72, 96, 128};
inline constexpr float LOGO_POINTS = 34.0f;  // the logo's drawn size

// The built-in logo bitmap of LOGO_SIZES[index]. The built-in bitmaps are
// carried packed, in the raw form: nullopt when either is damaged.
std::optional<Bitmap> built_in_logo(size_t index);

// The built-in window icon (128 x 128, the mark on a white tile).
std::optional<Bitmap> built_in_window_icon();

struct LogoChoice {
    size_t index;   // into LOGO_SIZES
    float target;   // the logo's drawn size in pixels
};

// The bitmap whose size is closest to the drawn size in ratio (|ln(size ÷
// target)| smallest; the smaller one on a tie).
LogoChoice choose_logo(float pixels_per_point);

// "logo: {width}px frame for {target}px at {scale}x scaling"
std::string logo_log_line(const LogoChoice& choice, float pixels_per_point);

// Smaller copies of the bitmap, halving down to 1 x 1, the bitmap itself
// first. Averages are weighted by alpha so transparent pixels do not darken
// the edges, and fully transparent pixels take their neighbours' colour so
// that filtering between texels does not bring in a stray colour.
std::vector<Bitmap> mip_chain(const Bitmap& bitmap);

// Gives every fully transparent pixel next to a visible one the
// alpha-weighted colour of its visible neighbours: one ring around the
// visible pixels, all that bilinear filtering reaches.
void bleed_colour_into_transparent(Bitmap& bitmap);

inline constexpr uint32_t GLOW_WIDTH = 640;
inline constexpr uint32_t GLOW_HEIGHT = 96;

// The soft band of colour along the bottom of the card: five blurred blobs
// centred below the image, fading out towards the top, with the card's
// rounded bottom corners cut out. Computed in single precision.
Bitmap build_glow_image();

}  // namespace corvane
