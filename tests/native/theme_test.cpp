#include <gtest/gtest.h>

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
