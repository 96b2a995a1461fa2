// The setup window's application: created once per window, it prepares the
// theme, fonts and textures, starts the first installation run, and on every
// frame turns the current run's record into the screen (and what assistive
// technology is told of it), closing the window after a successful run and
// starting a fresh run on "Try again". It draws with the system's colours
// while high contrast is on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/setup_state.h"
#include "platform/native_window.h"
#include "window/accessible_events.h"
#include "window/fonts.h"
#include "window/keyboard_focus.h"
#include "window/progress_model.h"
#include "window/renderer_ladder.h"
#include "window/theme.h"

namespace corvane {

inline constexpr std::string_view HIGH_CONTRAST_ON_LINE = "high contrast: on (drawing with the system colours)";
inline constexpr std::string_view HIGH_CONTRAST_OFF_LINE = "high contrast: off (drawing with the theme's colours)";

struct SetupApp {
    Texture logo;
    Texture glow;
    RunOptions options;  // passed to every run this window starts
    RunStarter start_run = nullptr;
    std::shared_ptr<SetupState> state;  // the current run's record
    ProgressModel model;                // displayed progress and its clocks
    DisplayLanguage language = DisplayLanguage::English;
    FontDefinitions font_definitions;
    TextFonts fonts;
    std::string glyph_texts;  // every text whose characters the fonts hold
    KeyboardFocus focus;
    ThemePalette colours;                       // the theme's, or the system's in high contrast
    std::optional<SystemColours> high_contrast;  // the system's colours while high contrast is on
    AccessibleTold told;
};

// Prepares visuals, fonts, logo and glow, then starts the first run. The
// toolkit's context must be current. Cannot fail.
std::unique_ptr<SetupApp> create_app(CreationContext& context, RunOptions options, RunStarter start_run);

// Before a frame: rebuilds the fonts when the display scale changed or a
// failure message needs characters they lack. True when it did.
bool prepare_fonts(SetupApp& app, float pixels_per_point);

// One frame: the colours, the progress model, the screen, what assistive
// technology is told, and what the user asked for.
void update(SetupApp& app, FrameContext& frame);

// A fresh run in place of the current one, whose record is asked to cancel.
void restart_run(SetupApp& app);

}  // namespace corvane
