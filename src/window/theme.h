// The window's two colour palettes and the process-wide choice between them,
// and the palette drawn with instead while the system is in high contrast.
#pragma once

#include <cstdint>

#include "platform/window_values.h"

namespace corvane {

// Every text stands on its background at 4.5:1 or more, the focus ring and
// the bar on the card at 3:1 or more (tests/native/theme_test.cpp).
struct ThemePalette {
    Rgba card_fill;        // card background, opaque clear colour
    Rgba card_border;      // card and secondary button borders
    Rgba status_text;      // the status line
    Rgba error_text;       // the failure message
    Rgba log_text;         // the log-path line
    Rgba brand_text;       // the product name beside the logo
    Rgba track;            // the empty progress track
    Rgba accent;           // primary button, progress fill, window-control glyphs
    Rgba accent_hover;     // primary button while hovered
    Rgba primary_label;    // the primary button's label
    Rgba secondary_fill;   // the secondary button
    Rgba secondary_label;  // the secondary button's label
    Rgba hover_fill;       // secondary button and window controls while hovered
    Rgba hover_label;      // their label or glyph while hovered
    Rgba focus_ring;       // the keyboard focus ring
    Rgba error_title;      // the failure title
    Rgba success;          // progress fill once the run has finished
    float glow_strength;   // 0: no glow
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

// The palette while high contrast is on: the system's colours, the focus
// ring and the progress fill in its highlight colour, and no glow.
ThemePalette high_contrast_palette(const SystemColours& system);

// What the window is cleared to before the card is painted: the card colour
// when the window is opaque (framed), else fully transparent, so the rounded
// card is the only visible thing.
ClearColour clear_colour(const ThemePalette& colours);

}  // namespace corvane
