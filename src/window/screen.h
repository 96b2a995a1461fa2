// The setup window's one screen: a rounded card with the logo and product
// name, one status line and a progress bar; on failure the reason, the log
// path and two buttons. Painted at fixed positions every frame from the
// inputs the application assembles, inside a window that fills the client
// area; as it paints, it describes what it shows for assistive technology.
// Positions and sizes are in points.
#pragma once

#include <imgui.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/setup_state.h"
#include "window/fonts.h"
#include "window/keyboard_focus.h"
#include "window/theme.h"

namespace corvane {

struct ScreenTexts {
    std::string_view downloading, preparing, installing, updating, almost_done, starting, all_done, open_manually,
        failed, log_label, try_again, close;
    // Never drawn, only told to assistive technology.
    std::string_view minimise, press;
};

const ScreenTexts& screen_texts(DisplayLanguage language);

// Every text the screen can show in this language, apart from the failure
// message (the fonts need their characters).
std::string all_screen_texts(DisplayLanguage language);

inline constexpr std::string_view PRODUCT_NAME = "Corvane";
inline constexpr std::string_view UNKNOWN_ERROR = "Unknown error.";

struct ScreenInputs {
    Phase phase = Phase::Connecting;  // above 6 already read as Failed
    float progress = 0.0f;
    uint8_t glow_alpha = 0;
    bool launch_manually = false;
    float run_age = 0.0f;  // seconds since the run started
    DisplayLanguage language = DisplayLanguage::English;
    const SetupState* state = nullptr;  // failure_message, is_upgrade, from_payload
    ImTextureID logo{};
    ImTextureID glow{};
    const ThemePalette* colours = nullptr;  // the theme's, or the system's in high contrast
    const TextFonts* fonts = nullptr;       // rasterised for the display scale the screen is drawn at
    KeyboardFocus* focus = nullptr;         // kept between frames; null: keys are ignored
    std::span<const FocusKey> keys;         // pressed since the last frame, in order
    std::span<const std::string> pressed;   // buttons assistive technology pressed since the last frame, by id
};

// What the user did in this frame.
struct ScreenActions {
    bool retry = false;       // "Try again"
    bool close = false;       // a close control
    bool minimise = false;    // the minimise control
    bool start_drag = false;  // the card is being dragged (set on every frame of the drag)
};

// One painted frame: what the user did, and what it shows as assistive
// technology is told it, in painting order.
struct ScreenFrame {
    ScreenActions actions;
    std::vector<AccessibleElement> elements;
};

// Paints one frame over the card [min, max] (pixels) into the current
// toolkit window, after applying the frame's keys to the focus.
ScreenFrame draw_screen(ImVec2 min, ImVec2 max, const ScreenInputs& inputs);

// The size (points) at which `text` is drawn on one line: `start` while it
// fits `max_width` (pixels), else one point smaller each time, but not below 14.
float fit_text_size(const TextFonts& fonts, std::string_view text, float start, float max_width);

// The failure message laid out in at most two lines of `width` pixels by the
// toolkit's word wrapping; when text is left over, the second line is cut
// and ends with "…".
std::vector<std::string> failure_message_lines(const ImFont* font, std::string_view message, float width);

// `text` on one line of `width` pixels: unchanged when it fits, else cut
// and ending with "…".
std::string elide_line(const ImFont* font, std::string_view text, float width);

}  // namespace corvane
