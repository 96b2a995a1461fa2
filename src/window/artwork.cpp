/*
 * Unpacks the embedded bitmaps, shrinks images into mip levels and computes the glow, all on the
 * CPU and with no state kept between calls. Packed bytes are decompressed by unpack_bitmap and
 * parsed by read_raw_bitmap, and a failure in either step comes out as nullopt. The index that
 * choose_logo finds is the one built_in_logo and logo_log_line expect. mip_chain alternates
 * half_size with bleed_colour_into_transparent, so each smaller level is averaged from one whose
 * transparent edge pixels already carry their neighbours' colour.
 */
#include "window/artwork.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "window/embedded_assets.h"

namespace corvane {
namespace {

// Assembled byte by byte, so the host's byte order does not matter. The caller must pass at least
// 4 bytes.
uint32_t read_le32(std::span<const unsigned char> bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// One level down: each pixel averages the block of the source it covers.
Bitmap half_size(const Bitmap& source)
{
    // The floor of 1 keeps a side from reaching 0 while the other is still being halved: 5 x 1
    // becomes 2 x 1, then 1 x 1.
    Bitmap result{std::max(1u, source.width / 2), std::max(1u, source.height / 2), {}};
    result.rgba.resize(size_t(result.width) * result.height * 4);
    for (uint32_t y = 0; y < result.height; ++y) {
        // Scaled bounds make the blocks meet without gaps on odd sizes: 5 rows become 2, covering
        // source rows 0-1 and 2-4.
        const uint32_t y0 = y * source.height / result.height;
        const uint32_t y1 = std::max(y0 + 1, (y + 1) * source.height / result.height);
        for (uint32_t x = 0; x < result.width; ++x) {
            const uint32_t x0 = x * source.width / result.width;
            const uint32_t x1 = std::max(x0 + 1, (x + 1) * source.width / result.width);
            // The plain sums serve blocks that are transparent throughout, where the
            // alpha-weighted ones have nothing to divide by.
            uint64_t weighted[3] = {0, 0, 0}, plain[3] = {0, 0, 0}, alpha = 0, count = 0;
            for (uint32_t sy = y0; sy < y1; ++sy) {
                for (uint32_t sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = &source.rgba[(size_t(sy) * source.width + sx) * 4];
                    for (int c = 0; c < 3; ++c) {
                        weighted[c] += uint64_t(p[c]) * p[3];
                        plain[c] += p[c];
                    }
                    alpha += p[3];
                    ++count;
                }
            }
            uint8_t* q = &result.rgba[(size_t(y) * result.width + x) * 4];
            // Adding half the divisor rounds to nearest. An opaque 200 beside a transparent 0
            // gives (51000 + 127) / 255 = 200, where a plain average would darken it to 100.
            for (int c = 0; c < 3; ++c)
                q[c] = uint8_t(alpha ? (weighted[c] + alpha / 2) / alpha : (plain[c] + count / 2) / count);
            q[3] = uint8_t((alpha + count / 2) / count);
        }
    }
    return result;
}

// A Gaussian spot in the glow image's pixel coordinates, with colour channels from 0 to 255.
// `weight` is its strength at the centre; at a distance of `sigma` about 61% of that is left.
struct GlowBlob {
    float x, y, sigma;
    float r, g, b;
    float weight;
};

// Centres lie below the image's bottom edge (y > 96), so only their upper
// flanks show.
constexpr GlowBlob GLOW_BLOBS[] = {
    {19.2f, 130.0f, 78.0f, 244.0f, 166.0f, 92.0f, 0.60f},
    {153.6f, 148.0f, 88.0f, 241.0f, 158.0f, 164.0f, 0.46f},
    {320.0f, 164.0f, 105.0f, 250.0f, 228.0f, 210.0f, 0.32f},
    {480.0f, 148.0f, 88.0f, 158.0f, 178.0f, 242.0f, 0.46f},
    {620.8f, 130.0f, 78.0f, 152.0f, 206.0f, 178.0f, 0.44f},
};
// Corner radius in pixels of the glow image.
constexpr float CARD_CORNER = 14.0f;

std::optional<Bitmap> unpack_bitmap(const platform::PackedBytes& packed)
{
    const Result<std::vector<unsigned char>> raw = platform::decompress(packed);
    if (!raw.ok())
        return std::nullopt;
    return read_raw_bitmap(raw.value());
}

}  // namespace

std::optional<Bitmap> read_raw_bitmap(std::span<const unsigned char> bytes)
{
    if (bytes.size() < 8)
        return std::nullopt;
    Bitmap bitmap{read_le32(bytes.subspan(0, 4)), read_le32(bytes.subspan(4, 4)), {}};
    const uint64_t pixel_bytes = uint64_t(bitmap.width) * bitmap.height * 4;
    // The subtraction relies on the check above: below 8 bytes the unsigned difference would wrap.
    // Bytes beyond the pixels are accepted and dropped.
    if (bytes.size() - 8 < pixel_bytes)
        return std::nullopt;
    bitmap.rgba.assign(bytes.begin() + 8, bytes.begin() + 8 + std::ptrdiff_t(pixel_bytes));
    return bitmap;
}

// `index` must be below LOGO_SIZES.size(); it is not checked here.
std::optional<Bitmap> built_in_logo(size_t index)
{
    // Must stay in the order of LOGO_SIZES. The assertion below compares only the counts, so two
    // swapped entries would still compile.
    const platform::PackedBytes* files[] = {&embedded::LOGO_24, &embedded::LOGO_32, &embedded::LOGO_48,
                                            &embedded::LOGO_64, &embedded::LOGO_72, &embedded::LOGO_96,
                                            &embedded::LOGO_128};
    static_assert(std::size(files) == LOGO_SIZES.size());
    return unpack_bitmap(*files[index]);
}

std::optional<Bitmap> built_in_window_icon()
{
    return unpack_bitmap(embedded::WINDOW_ICON_BITMAP);
}

// At 1.5 pixels per point the target is 51: 48 lies 0.06 away in logarithm and 64 lies 0.23 away,
// so index 2 is chosen.
LogoChoice choose_logo(float pixels_per_point)
{
    const float target = LOGO_POINTS * pixels_per_point;
    // Index 0 stands if no distance is below infinity, as with a scale of 0.
    LogoChoice best{0, target};
    double best_distance = INFINITY;
    for (size_t i = 0; i < LOGO_SIZES.size(); ++i) {
        const double distance = std::fabs(std::log(double(LOGO_SIZES[i]) / target));
        if (distance < best_distance) {
            best_distance = distance;
            best.index = i;
        }
    }
    return best;
}

std::string logo_log_line(const LogoChoice& choice, float pixels_per_point)
{
    char line[96];
    // A scale of 1.5 gives "logo: 48px frame for 51px at 1.50x scaling".
    std::snprintf(line, sizeof line, "logo: %upx frame for %.0fpx at %.2fx scaling", unsigned(LOGO_SIZES[choice.index]),
                  double(choice.target), double(pixels_per_point));
    return line;
}

void bleed_colour_into_transparent(Bitmap& bitmap)
{
    const Bitmap source = bitmap;
    const auto at = [&](uint32_t x, uint32_t y) { return &source.rgba[(size_t(y) * source.width + x) * 4]; };
    for (uint32_t y = 0; y < bitmap.height; ++y) {
        for (uint32_t x = 0; x < bitmap.width; ++x) {
            if (at(x, y)[3] != 0)
                continue;
            uint64_t sum[3] = {0, 0, 0}, alpha = 0;
            // The neighbourhood is clipped to the image, and the test for 0 keeps the unsigned
            // subtraction from wrapping. The pixel itself is visited too but adds nothing, its
            // alpha being 0.
            for (uint32_t ny = y ? y - 1 : 0; ny <= std::min(y + 1, bitmap.height - 1); ++ny) {
                for (uint32_t nx = x ? x - 1 : 0; nx <= std::min(x + 1, bitmap.width - 1); ++nx) {
                    const uint8_t* p = at(nx, ny);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += uint64_t(p[c]) * p[3];
                    alpha += p[3];
                }
            }
            // Without a visible neighbour the pixel keeps its colour, and the division below is
            // never reached with 0.
            if (alpha == 0)
                continue;
            // Only the colour changes. Alpha stays 0, so a recoloured pixel carries no weight for
            // the next one and the colour spreads by a single ring per call.
            uint8_t* q = &bitmap.rgba[(size_t(y) * bitmap.width + x) * 4];
            for (int c = 0; c < 3; ++c)
                q[c] = uint8_t((sum[c] + alpha / 2) / alpha);
        }
    }
}

std::vector<Bitmap> mip_chain(const Bitmap& bitmap)
{
    std::vector<Bitmap> levels{bitmap};
    bleed_colour_into_transparent(levels.back());
    // Runs until both sides are 1, so a 24 x 24 bitmap yields 24, 12, 6, 3 and 1.
    while (levels.back().width > 1 || levels.back().height > 1) {
        levels.push_back(half_size(levels.back()));
        // Averaging leaves new fully transparent pixels beside visible ones, so every level needs
        // its own pass.
        bleed_colour_into_transparent(levels.back());
    }
    return levels;
}

Bitmap build_glow_image()
{
    Bitmap glow{GLOW_WIDTH, GLOW_HEIGHT, std::vector<uint8_t>(size_t(GLOW_WIDTH) * GLOW_HEIGHT * 4)};
    const float height = float(GLOW_HEIGHT);
    const float right_corner = float(GLOW_WIDTH) - CARD_CORNER;
    const float corner_top = height - CARD_CORNER;
    for (uint32_t row = 0; row < GLOW_HEIGHT; ++row) {
        for (uint32_t column = 0; column < GLOW_WIDTH; ++column) {
            // Sampled at pixel centres, hence the half.
            const float px = float(column) + 0.5f, py = float(row) + 0.5f;
            float sum = 0.0f, r = 0.0f, g = 0.0f, b = 0.0f;
            for (const GlowBlob& blob : GLOW_BLOBS) {
                const float dx = px - blob.x, dy = py - blob.y;
                const float w = blob.weight * std::exp(-(dx * dx + dy * dy) / (2.0f * blob.sigma * blob.sigma));
                sum += w;
                r += w * blob.r;
                g += w * blob.g;
                b += w * blob.b;
            }
            uint8_t* pixel = &glow.rgba[(size_t(row) * GLOW_WIDTH + column) * 4];
            // The blobs' colours averaged by their weight at this pixel. Clamping comes before the
            // conversion because an out-of-range float has no defined uint8_t value; white stands
            // in when every weight vanished.
            const auto channel = [&](float weighted) {
                return sum > 0.0f ? uint8_t(std::clamp(weighted / sum, 0.0f, 255.0f)) : uint8_t(255);
            };
            pixel[0] = channel(r);
            pixel[1] = channel(g);
            pixel[2] = channel(b);

            // Fades out towards the top; the blob sum is capped so that
            // overlapping blobs do not make the band opaque.
            float alpha = std::min(sum, 0.5f) * (py / height) * (py / height);
            // The card's rounded bottom corners.
            float dx = 0.0f;
            bool in_corner = false;
            if (py > corner_top && px < CARD_CORNER) {
                dx = px - CARD_CORNER;
                in_corner = true;
            } else if (py > corner_top && px > right_corner) {
                dx = px - right_corner;
                in_corner = true;
            }
            if (in_corner) {
                const float dy = py - corner_top;
                const float d = std::sqrt(dx * dx + dy * dy);
                // One pixel of soft edge around the radius: full up to a distance of 13.5, half at
                // 14, nothing from 14.5 on.
                alpha *= std::clamp(CARD_CORNER - d + 0.5f, 0.0f, 1.0f);
            }
            // With the sum capped at 0.5, the bottom row reaches at most 0.5 * (95.5 / 96)² * 255,
            // stored as 126.
            pixel[3] = uint8_t(std::clamp(alpha * 255.0f, 0.0f, 255.0f));
        }
    }
    return glow;
}

}  // namespace corvane
