/*
 * Holds the two fixed palettes and one atomic pointer that selects between them for the whole
 * process. The pointer goes from null to one of the palettes once and then stays, whether set by
 * install_palette or by the first call to palette. The high contrast palette is built afresh from
 * the system's colours and returned by value, so it never touches that shared choice.
 */
#include "window/theme.h"

#include <atomic>

#include "base/process_flags.h"

namespace corvane {
namespace {

// Each cast keeps the low eight bits, which drops the channels above: 0x8AB4F8 gives 138, 180,
// 248, with alpha fixed at 255.
constexpr Rgba rgb(uint32_t hex)
{
    return {uint8_t(hex >> 16), uint8_t(hex >> 8), uint8_t(hex), 255};
}

// Null until a palette is installed; it only ever points at the constants below, so nothing has to
// be freed.
std::atomic<const ThemePalette*> installed_palette{nullptr};

// The channels are summed as int, so white gives 765 without wrapping at 255.
int brightness(Rgba colour)
{
    return colour.r + colour.g + colour.b;
}

}  // namespace

const ThemePalette DARK_PALETTE = {
    .card_fill = rgb(0x202124),
    .card_border = rgb(0x3C3E42),
    .status_text = rgb(0xE8EAED),
    .error_text = rgb(0xAAAFB5),
    .log_text = rgb(0x92979E),
    .brand_text = rgb(0xBDC1C6),
    .track = rgb(0x3C3E42),
    .accent = rgb(0x8AB4F8),
    .accent_hover = rgb(0x6E9BE6),
    .primary_label = rgb(0x202124),  // white on the light accent would be 2.1:1
    .secondary_fill = rgb(0x202124),
    .secondary_label = rgb(0x8AB4F8),
    .hover_fill = rgb(0x3C3E42),
    .hover_label = rgb(0x8AB4F8),
    .focus_ring = rgb(0xE8EAED),
    .error_title = rgb(0xF28B82),
    .success = rgb(0x81C995),
    .glow_strength = 0.55f,
    .dark = true,
};

const ThemePalette LIGHT_PALETTE = {
    .card_fill = rgb(0xFFFFFF),
    .card_border = rgb(0xDADCE0),
    .status_text = rgb(0x202124),
    .error_text = rgb(0x5F6368),
    .log_text = rgb(0x70757A),
    .brand_text = rgb(0x3C4043),
    .track = rgb(0xE8EAED),
    .accent = rgb(0x1A73E8),
    .accent_hover = rgb(0x1762C5),
    .primary_label = rgb(0xFFFFFF),
    .secondary_fill = rgb(0xFFFFFF),
    .secondary_label = rgb(0x1A73E8),
    .hover_fill = rgb(0xF1F3F4),
    .hover_label = rgb(0x1762C5),  // the accent on the hover fill would be 4.1:1
    .focus_ring = rgb(0x202124),
    .error_title = rgb(0xC5221F),
    .success = rgb(0x188038),
    .glow_strength = 1.0f,
    .dark = false,
};

void install_palette(bool dark)
{
    const ThemePalette* none = nullptr;
    // The exchange succeeds only while the pointer is null, so racing callers agree on one
    // palette. On failure it overwrites the local `none`, which is not used again.
    installed_palette.compare_exchange_strong(none, dark ? &DARK_PALETTE : &LIGHT_PALETTE);
}

const ThemePalette& palette()
{
    // Does nothing if a palette is already installed, and guarantees that the load below is not
    // null.
    install_palette(false);
    return *installed_palette.load();
}

ThemePalette high_contrast_palette(const SystemColours& system)
{
    // `dark` is derived by comparing sums: black behind white text gives 0 < 765, so true; equal
    // sums give false.
    return ThemePalette{
        .card_fill = system.window,
        .card_border = system.window_text,
        .status_text = system.window_text,
        .error_text = system.window_text,
        .log_text = system.window_text,
        .brand_text = system.window_text,
        .track = system.grey_text,
        .accent = system.highlight,
        .accent_hover = system.highlight,
        .primary_label = system.highlight_text,
        .secondary_fill = system.button_face,
        .secondary_label = system.button_text,
        .hover_fill = system.highlight,
        .hover_label = system.highlight_text,
        .focus_ring = system.highlight,
        .error_title = system.window_text,
        .success = system.highlight,
        .glow_strength = 0.0f,
        .dark = brightness(system.window) < brightness(system.window_text),
    };
}

ClearColour clear_colour(const ThemePalette& colours)
{
    if (!opaque_window.load(std::memory_order_relaxed))
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const Rgba fill = colours.card_fill;
    // Scales bytes to 0..1: a channel of 51 becomes 0.2.
    return {fill.r / 255.0f, fill.g / 255.0f, fill.b / 255.0f, 1.0f};
}

}  // namespace corvane
