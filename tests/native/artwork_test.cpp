/*
 * Checks the pictures the window draws: the computed glow, the choice of logo size, the packed and
 * raw bitmap forms, and the mip chain. The pixel checks index straight into the RGBA bytes, four
 * to a pixel, row after row. The embedded 24-pixel logo serves as real packed data, while the raw
 * form and the colour averaging use tiny hand-made bitmaps whose results can be worked out by
 * hand.
 */
#include <gtest/gtest.h>

#include "window/artwork.h"
#include "window/embedded_assets.h"

namespace corvane {
namespace {

// The alpha is the fourth byte of a pixel: column 14, row 95 of a 640-wide image is byte (95 * 640
// + 14) * 4 + 3 = 243259. There is no bounds check, so the column and row must lie inside the
// bitmap.
uint8_t alpha_at(const Bitmap& bitmap, uint32_t column, uint32_t row)
{
    return bitmap.rgba[(size_t(row) * bitmap.width + column) * 4 + 3];
}

TEST(Artwork, GlowImage)
{
    const Bitmap glow = build_glow_image();
    ASSERT_EQ(glow.width, 640u);
    ASSERT_EQ(glow.height, 96u);
    EXPECT_EQ(alpha_at(glow, 0, 95), 0) << "outside the rounded corner";
    EXPECT_EQ(alpha_at(glow, 639, 95), 0) << "outside the rounded corner";
    EXPECT_GT(alpha_at(glow, 14, 95), 100) << "just inside the corner";
    // ASSERT stops at the first bad column instead of reporting up to 640 of them.
    for (uint32_t column = 0; column < glow.width; ++column)
        ASSERT_EQ(alpha_at(glow, column, 0), 0) << "row 0, column " << column;

    // Only the bottom row is searched, so the figure below is that row's maximum.
    uint8_t strongest = 0;
    for (uint32_t column = 0; column < glow.width; ++column)
        strongest = std::max(strongest, alpha_at(glow, column, 95));
    EXPECT_EQ(strongest, 126) << "the blob sum is capped at 0.5";

    // Warm on the left, blue on the right.
    const uint8_t* left = &glow.rgba[(95 * 640 + 20) * 4];
    const uint8_t* right = &glow.rgba[(95 * 640 + 480) * 4];
    EXPECT_GT(left[0], left[2]);
    EXPECT_GT(right[2], right[0]);
}

TEST(Artwork, LogoChoiceByScale)
{
    // The log lines below give 34 pixels at scale 1, so the drawn size is 34 times the scale and
    // the nearest size wins. At 1.25 that is 42.5, nearer to 48 than to 32. At 2.0 it is 68,
    // equally far from 64 and 72, and the larger is expected. Beyond the largest size, as at 8.0,
    // the choice stays at 128.
    const struct {
        float scale;
        uint32_t size;
    } cases[] = {{0.5f, 24}, {1.0f, 32}, {1.25f, 48}, {1.5f, 48}, {1.75f, 64}, {2.0f, 72},
                 {2.5f, 96}, {3.0f, 96}, {3.5f, 128}, {4.0f, 128}, {8.0f, 128}};
    for (const auto& c : cases)
        EXPECT_EQ(LOGO_SIZES[choose_logo(c.scale).index], c.size) << c.scale;
    EXPECT_EQ(logo_log_line(choose_logo(1.5f), 1.5f), "logo: 48px frame for 51px at 1.50x scaling");
    EXPECT_EQ(logo_log_line(choose_logo(1.0f), 1.0f), "logo: 32px frame for 34px at 1.00x scaling");
}

TEST(Artwork, DamagedOrMisSizedPackedBytesFail)
{
    const std::vector<unsigned char> packed(embedded::LOGO_24.packed.begin(), embedded::LOGO_24.packed.end());
    std::vector<unsigned char> damaged = packed;
    // XOR with a nonzero value is sure to change the byte, whatever it was.
    damaged[damaged.size() / 2] ^= 0x5A;
    std::vector<unsigned char> cut(packed.begin(), packed.end() - 4);
    // Each case changes either the bytes or the claimed size and keeps the other right, so a
    // failure has one cause.
    const struct {
        const char* name;
        platform::PackedBytes bytes;
    } cases[] = {
        {"damaged", {damaged, embedded::LOGO_24.size}},
        {"cut short", {cut, embedded::LOGO_24.size}},
        {"claims more bytes", {packed, embedded::LOGO_24.size + 1}},
        {"claims fewer bytes", {packed, embedded::LOGO_24.size - 1}},
    };
    for (const auto& c : cases) {
        const Result<std::vector<unsigned char>> unpacked = platform::decompress(c.bytes);
        EXPECT_FALSE(unpacked.ok()) << c.name;
    }
    // The untouched pair must still unpack, or the failures above would prove nothing.
    EXPECT_TRUE(platform::decompress({packed, embedded::LOGO_24.size}).ok());
}

TEST(Artwork, RawBitmapForm)
{
    // Width and height come first as little-endian 32-bit numbers, then the pixels: 8 bytes of
    // header and 2 * 1 * 4 of colour make 16.
    const unsigned char two_by_one[] = {2, 0, 0, 0, 1, 0, 0, 0, 10, 20, 30, 40, 50, 60, 70, 80};
    const std::optional<Bitmap> bitmap = read_raw_bitmap(two_by_one);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 2u);
    EXPECT_EQ(bitmap->height, 1u);
    EXPECT_EQ(bitmap->rgba, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80}));

    // Each span is one byte short, of the 8-byte header here and of the full 16 bytes next.
    EXPECT_FALSE(read_raw_bitmap(std::span(two_by_one, 7))) << "header cut short";
    EXPECT_FALSE(read_raw_bitmap(std::span(two_by_one, 15))) << "pixels cut short";
    // Both sides are 4294967295, so the pixel byte count does not even fit in 64 bits; the reader
    // must refuse it without relying on a wrapped product.
    const unsigned char huge[] = {255, 255, 255, 255, 255, 255, 255, 255, 0};
    EXPECT_FALSE(read_raw_bitmap(huge));
}

TEST(Artwork, MipChainKeepsEdgesTheirColour)
{
    // One opaque red pixel among transparent black ones.
    Bitmap bitmap{4, 4, std::vector<uint8_t>(64, 0)};
    bitmap.rgba[0] = 255;
    bitmap.rgba[3] = 255;
    // In the first 2 by 2 block one pixel of four is covered, so alpha becomes 255 / 4 = 63.75,
    // rounded to 64. Red is weighted by alpha and stays 255; a plain average would darken it to 64
    // as well.
    const std::vector<Bitmap> levels = mip_chain(bitmap);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[1].width, 2u);
    EXPECT_EQ(levels[2].width, 1u);
    // Averaged by alpha: the colour stays red, only the coverage drops.
    EXPECT_EQ((std::vector<uint8_t>(levels[1].rgba.begin(), levels[1].rgba.begin() + 4)),
              (std::vector<uint8_t>{255, 0, 0, 64}));
    // A transparent neighbour takes the visible colour, so filtering between
    // them brings in no black.
    EXPECT_EQ((std::vector<uint8_t>(levels[0].rgba.begin() + 4, levels[0].rgba.begin() + 8)),
              (std::vector<uint8_t>{255, 0, 0, 0}));

    // An odd side is halved rounding down, so 3 is followed by 1 and the chain ends there.
    const std::vector<Bitmap> odd = mip_chain(*built_in_logo(0));  // 24
    std::vector<uint32_t> sizes;
    for (const Bitmap& level : odd)
        sizes.push_back(level.width);
    EXPECT_EQ(sizes, (std::vector<uint32_t>{24, 12, 6, 3, 1}));
}

}  // namespace
}  // namespace corvane
