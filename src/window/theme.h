// The window's two colour palettes and the process-wide choice between them.
#pragma once

#include <cstdint>

#include "platform/window_values.h"

namespace corvane {

struct Rgba {
    uint8_t r, g, b, a;
};

struct ThemePalette {
    Rgba card_fill;     // card background, secondary button, opaque clear colour
    Rgba card_border;   // card and secondary button borders
    Rgba status_text;   // the status line
    Rgba error_text;    // the failure message
    Rgba log_text;      // the log-path line
    Rgba brand_text;    // the product name beside the logo
    Rgba track;         // the empty progress track
    Rgba accent;        // primary button, progress fill, glyphs
    Rgba accent_hover;  // primary button while hovered
    Rgba hover_fill;    // secondary button and window controls while hovered
    Rgba error_title;   // the failure title
    Rgba success;       // progress fill once the run has finished
    float glow_strength;
    bool dark;
};

extern const ThemePalette DARK_PALETTE;
extern const ThemePalette LIGHT_PALETTE;

// Installs the dark or light palette for the process unless one is already
// installed; the first installation wins.
void install_palette(bool dark);

// The process-wide palette; installs the light one if none is installed yet.
const ThemePalette& palette();

// The language of every text in the window, fixed for its life: Chinese
// exactly when a Chinese system font was found.
enum class DisplayLanguage { English, Chinese };

// What the window is cleared to before the card is painted: the card colour
// when the window is opaque (framed), else fully transparent, so the rounded
// card is the only visible thing.
ClearColour clear_colour();

}  // namespace corvane
