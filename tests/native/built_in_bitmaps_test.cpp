// The program carries its bitmaps packed (LZNT1 for Windows, zlib for the
// native build): unpacked, each is its asset file. Built into the native and
// the Windows tests, so both packings are held to the files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "window/artwork.h"

namespace corvane {
namespace {

std::optional<Bitmap> asset_bitmap(const std::string& name)
{
    std::ifstream file(std::string(CORVANE_ASSETS_DIR) + "/" + name, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return read_raw_bitmap(bytes);
}

TEST(BuiltInBitmaps, AreTheAssetFiles)
{
    for (size_t i = 0; i < LOGO_SIZES.size(); ++i) {
        SCOPED_TRACE(LOGO_SIZES[i]);
        const std::optional<Bitmap> logo = built_in_logo(i);
        const std::optional<Bitmap> asset = asset_bitmap("logo-" + std::to_string(LOGO_SIZES[i]) + ".raw");
        ASSERT_TRUE(logo);
        ASSERT_TRUE(asset);
        EXPECT_EQ(logo->width, LOGO_SIZES[i]);
        EXPECT_EQ(logo->height, LOGO_SIZES[i]);
        EXPECT_TRUE(logo->rgba == asset->rgba);
    }
    const std::optional<Bitmap> icon = built_in_window_icon();
    const std::optional<Bitmap> asset = asset_bitmap("window-icon.raw");
    ASSERT_TRUE(icon);
    ASSERT_TRUE(asset);
    EXPECT_EQ(icon->width, 128u);
    EXPECT_TRUE(icon->rgba == asset->rgba);
    EXPECT_EQ(icon->rgba[(64 * 128 + 64) * 4 + 3], 255) << "the tile is opaque";
}

}  // namespace
}  // namespace corvane
