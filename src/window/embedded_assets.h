// Files the program carries inside itself, generated into the build folder
// (tools/embed_binary) from assets/ and the UI font.
#pragma once

#include <span>

#include "platform/decompress.h"

namespace corvane::embedded {

extern const std::span<const unsigned char> UI_FONT_FILE;        // Inter, cut down to the window's scripts
// The bitmaps, packed: raw pixels are large and mostly repeats.
extern const platform::PackedBytes WINDOW_ICON_BITMAP;  // assets/window-icon.raw
extern const platform::PackedBytes LOGO_24;             // assets/logo-{size}.raw
extern const platform::PackedBytes LOGO_32;
extern const platform::PackedBytes LOGO_48;
extern const platform::PackedBytes LOGO_64;
extern const platform::PackedBytes LOGO_72;
extern const platform::PackedBytes LOGO_96;
extern const platform::PackedBytes LOGO_128;

}  // namespace corvane::embedded
