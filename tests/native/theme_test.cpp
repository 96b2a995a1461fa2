#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "window/artwork.h"
#include "window/progress_model.h"
#include "window/theme.h"

namespace corvane {
namespace {

// Each test runs in a process of its own, so the palette starts uninstalled.

TEST(Theme, FirstInstallationWins)
{
    install_palette(true);
    install_palette(false);
    EXPECT_TRUE(palette().dark);
    EXPECT_EQ(palette().card_fill.r, 0x20);
}

TEST(Theme, ReadingBeforeInstallingGivesLightForGood)
{
    EXPECT_FALSE(palette().dark);
    install_palette(true);
    EXPECT_FALSE(palette().dark);
    EXPECT_FLOAT_EQ(palette().glow_strength, 1.0f);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

double linear(uint8_t channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(Rgba c)
{
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// The contrast ratio of two colours, 1 to 21.
double contrast(Rgba a, Rgba b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The card under the glow at its brightest, at one pixel of the glow image.
Rgba card_under_glow(const ThemePalette& colours, const Bitmap& glow, uint32_t column, uint32_t row)
{
    const uint8_t* texel = &glow.rgba[(size_t(row) * glow.width + column) * 4];
    const double alpha = texel[3] / 255.0 * glow_alpha_byte(1.0f, colours.glow_strength) / 255.0;
    const auto blend = [&](uint8_t glow_channel, uint8_t card_channel) {
        return uint8_t(std::lround(glow_channel * alpha + card_channel * (1 - alpha)));
    };
    const Rgba card = colours.card_fill;
    return {blend(texel[0], card.r), blend(texel[1], card.g), blend(texel[2], card.b), 255};
}

// Every text on its background at 4.5:1 or more; the focus ring, the bar
// and the window-control glyphs on theirs at 3:1 or more.
TEST(Theme, TextsAndMarksStandOutInBothThemes)
{
    for (const ThemePalette* colours : {&DARK_PALETTE, &LIGHT_PALETTE}) {
        const ThemePalette& p = *colours;
        SCOPED_TRACE(p.dark ? "dark" : "light");
        const struct {
            const char* what;
            Rgba front, back;
            double least;
        } pairs[] = {
            {"status line", p.status_text, p.card_fill, 4.5},
            {"failure title", p.error_title, p.card_fill, 4.5},
            {"failure message", p.error_text, p.card_fill, 4.5},
            {"log line", p.log_text, p.card_fill, 4.5},
            {"product name", p.brand_text, p.card_fill, 4.5},
            {"primary label", p.primary_label, p.accent, 4.5},
            {"primary label, hovered", p.primary_label, p.accent_hover, 4.5},
            {"secondary label", p.secondary_label, p.secondary_fill, 4.5},
            {"secondary label, hovered", p.hover_label, p.hover_fill, 4.5},
            {"focus ring", p.focus_ring, p.card_fill, 3.0},
            {"progress fill", p.accent, p.card_fill, 3.0},
            {"finished progress fill", p.success, p.card_fill, 3.0},
            {"window-control glyph", p.accent, p.card_fill, 3.0},
            {"window-control glyph, hovered", p.hover_label, p.hover_fill, 3.0},
        };
        for (const auto& pair : pairs)
            EXPECT_GE(contrast(pair.front, pair.back), pair.least) << pair.what;

        // The product name lies on the glow (rows 18 to 36 of its image at
        // its height of 17 points), at full strength once the run has ended.
        const Bitmap glow = build_glow_image();
        double least = 21;
        for (uint32_t row = 18; row <= 36; ++row) {
            for (uint32_t column = 0; column < glow.width; ++column)
                least = std::min(least, contrast(p.brand_text, card_under_glow(p, glow, column, row)));
        }
        EXPECT_GE(least, 4.5) << "product name on the glow";
    }
}

TEST(Theme, DarkPrimaryLabelIsDark)
{
    // White on the dark theme's light accent is 2.1:1; its card colour is 7.7:1.
    EXPECT_NEAR(contrast({0xFF, 0xFF, 0xFF}, DARK_PALETTE.accent), 2.1, 0.05);
    EXPECT_NEAR(contrast(DARK_PALETTE.primary_label, DARK_PALETTE.accent), 7.7, 0.1);
}

// High contrast draws every part with the system colour of its kind, the
// focus ring and the progress fill in the highlight colour, and no glow.
TEST(Theme, HighContrastUsesTheSystemColours)
{
    const SystemColours system{
        .window = {0x00, 0x00, 0x01},
        .window_text = {0xFF, 0xFF, 0x02},
        .highlight = {0x1A, 0xEB, 0x03},
        .highlight_text = {0x00, 0x00, 0x04},
        .button_face = {0x00, 0x00, 0x05},
        .button_text = {0xFF, 0xFF, 0x06},
        .grey_text = {0x3F, 0xF2, 0x07},
    };
    const ThemePalette p = high_contrast_palette(system);
    const struct {
        const char* what;
        Rgba drawn, system;
    } parts[] = {
        {"card", p.card_fill, system.window},
        {"card border", p.card_border, system.window_text},
        {"status line", p.status_text, system.window_text},
        {"failure title", p.error_title, system.window_text},
        {"failure message", p.error_text, system.window_text},
        {"log line", p.log_text, system.window_text},
        {"product name", p.brand_text, system.window_text},
        {"empty track", p.track, system.grey_text},
        {"progress fill", p.accent, system.highlight},
        {"finished progress fill", p.success, system.highlight},
        {"primary button", p.accent, system.highlight},
        {"primary button, hovered", p.accent_hover, system.highlight},
        {"primary label", p.primary_label, system.highlight_text},
        {"secondary button", p.secondary_fill, system.button_face},
        {"secondary label", p.secondary_label, system.button_text},
        {"hovered button", p.hover_fill, system.highlight},
        {"hovered label", p.hover_label, system.highlight_text},
        {"focus ring", p.focus_ring, system.highlight},
    };
    for (const auto& part : parts)
        EXPECT_EQ(part.drawn, part.system) << part.what;
    EXPECT_EQ(p.glow_strength, 0.0f);
    EXPECT_EQ(glow_alpha_byte(1.0f, p.glow_strength), 0) << "no glow";
    EXPECT_TRUE(p.dark) << "a dark window with light text";
}

}  // namespace
}  // namespace corvane
