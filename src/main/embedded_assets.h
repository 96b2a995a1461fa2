// Files the program carries inside itself, generated into the build folder
// (tools/embed_binary) from assets/ and the UI font.
#pragma once

#include <span>

namespace corvane::embedded {

extern const std::span<const unsigned char> UI_FONT_FILE;        // Inter, cut down to the window's scripts
extern const std::span<const unsigned char> WINDOW_ICON_BITMAP;  // assets/window-icon.raw
extern const std::span<const unsigned char> LOGO_24;             // assets/logo-{size}.raw
extern const std::span<const unsigned char> LOGO_32;
extern const std::span<const unsigned char> LOGO_48;
extern const std::span<const unsigned char> LOGO_64;
extern const std::span<const unsigned char> LOGO_72;
extern const std::span<const unsigned char> LOGO_96;
extern const std::span<const unsigned char> LOGO_128;

}  // namespace corvane::embedded
