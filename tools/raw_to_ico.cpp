// Makes the executable's icon from the raw window-icon bitmap (width and
// height as little-endian 32-bit numbers, then straight RGBA rows, top row
// first): an .ico with the sizes the shell asks for, each image stored as PNG.
//   raw_to_ico <window-icon.raw> <out.ico>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Pixels take four bytes each, row after row without padding, so pixel (x, y) starts at (y * width
// + x) * 4.
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Does not check bounds: the caller must ensure that four bytes exist at `at`. The casts to
// uint8_t stop a signed char from spreading its sign bit over the higher bytes.
uint32_t read_le32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// Area-averaged downscale, weighted by alpha so transparent pixels do not
// darken the edges.
Image downscale(const Image& source, uint32_t size)
{
    Image result{size, size, std::vector<uint8_t>(size_t(size) * size * 4)};
    // One step serves both axes, so the source must be square. From 256 to 48 the step is 5.333:
    // output pixel 1 covers 5.333 to 10.667, which is source pixels 5 to 10, with weight 0.667 for
    // the two outer ones and 1 for the four between.
    const double step = double(source.width) / size;
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            double sum[4] = {0, 0, 0, 0}, area = 0;
            const double x0 = x * step, x1 = (x + 1) * step, y0 = y * step, y1 = (y + 1) * step;
            // The second limit keeps the index inside the source if rounding pushes y1 just past
            // the last row.
            for (uint32_t sy = uint32_t(y0); sy < std::ceil(y1) && sy < source.height; ++sy) {
                const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                for (uint32_t sx = uint32_t(x0); sx < std::ceil(x1) && sx < source.width; ++sx) {
                    const double w = wy * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
                    const uint8_t* p = &source.rgba[(size_t(sy) * source.width + sx) * 4];
                    const double a = p[3] / 255.0;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * a * p[c];
                    sum[3] += w * a;
                    area += w;
                }
            }
            // Dividing by the summed alpha undoes the weighting. Half opaque red (255) and half
            // transparent black gives red 127.5 / 0.5 = 255 with alpha 128, not a darkened red. A
            // fully transparent area gets black, avoiding 0 / 0.
            uint8_t* q = &result.rgba[(size_t(y) * size + x) * 4];
            for (int c = 0; c < 3; ++c)
                q[c] = sum[3] > 0 ? uint8_t(std::lround(sum[c] / sum[3])) : 0;
            q[3] = uint8_t(std::lround(255.0 * sum[3] / area));
        }
    }
    return result;
}

// PNG stores its numbers most significant byte first, the opposite of the ICO fields written by
// put_le.
void put_be32(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(value >> shift);
}

// `type` must have at least four characters, as exactly four are copied.
void put_chunk(std::string& png, const char* type, const std::string& data)
{
    put_be32(png, uint32_t(data.size()));
    // The checksum covers the type and the data but not the length, so those two are joined first.
    // An empty chunk still has a checksum, over its type alone.
    const std::string body = std::string(type, 4) + data;
    png += body;
    put_be32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

std::string encode_png(const Image& image)
{
    std::string raw;
    for (uint32_t y = 0; y < image.height; ++y) {
        // PNG expects a filter byte before each row, so a row takes 1 + 4 * width bytes.
        raw += '\0';  // no filter
        raw.append(reinterpret_cast<const char*>(&image.rgba[size_t(y) * image.width * 4]), image.width * 4);
    }
    // The bound is the worst case for this input. compress2 replaces packed_size with the length
    // really used, and the resize below drops the unused tail.
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 9);
    packed.resize(packed_size);

    std::string header;
    put_be32(header, image.width);
    put_be32(header, image.height);
    // The explicit length keeps the zero bytes, which would otherwise end the string after two
    // characters.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, deflate, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", "");
    return png;
}

// Writes the lowest `bytes` bytes, least significant first; higher ones are dropped, so the value
// must fit the field.
void put_le(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char(value >> (8 * i));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: raw_to_ico <window-icon.raw> <out.ico>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 8) {
        std::fprintf(stderr, "raw_to_ico: %s is not a raw bitmap\n", argv[1]);
        return 1;
    }
    Image icon{read_le32(bytes, 0), read_le32(bytes, 4), {}};
    // The exact size check keeps pixel indexing inside the data: a 64 by 64 bitmap must have 8 +
    // 64 * 64 * 4 = 16392 bytes. downscale relies on the square shape.
    if (icon.width != icon.height || bytes.size() != 8 + size_t(icon.width) * icon.height * 4) {
        std::fprintf(stderr, "raw_to_ico: %s must hold a square bitmap\n", argv[1]);
        return 1;
    }
    icon.rgba.assign(bytes.begin() + 8, bytes.end());

    // The order here fixes the order of both the directory entries and the image data. A size
    // equal to the source is encoded without resampling.
    const uint32_t sizes[] = {16, 20, 24, 32, 40, 48, 64, 128};
    std::vector<std::string> images;
    for (uint32_t size : sizes)
        images.push_back(encode_png(size == icon.width ? icon : downscale(icon, size)));

    std::string ico;
    put_le(ico, 0, 2);  // reserved
    put_le(ico, 1, 2);  // icon
    put_le(ico, uint32_t(images.size()), 2);
    // Image data starts after the 6-byte header and one 16-byte entry per image: 6 + 16 * 8 = 134
    // for eight images. Each entry then moves the offset on by its image's size.
    uint32_t offset = 6 + 16 * uint32_t(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // Width and height have one byte each, and the format writes 256 as 0, which the remainder
        // gives.
        put_le(ico, sizes[i] % 256, 1);
        put_le(ico, sizes[i] % 256, 1);
        put_le(ico, 0, 1);   // no palette
        put_le(ico, 0, 1);   // reserved
        put_le(ico, 1, 2);   // planes
        put_le(ico, 32, 2);  // bits per pixel
        put_le(ico, uint32_t(images[i].size()), 4);
        put_le(ico, offset, 4);
        offset += uint32_t(images[i].size());
    }
    // The images must follow in the order of the entries and with nothing between them, or the
    // offsets written above would point to the wrong data.
    for (const std::string& image : images)
        ico += image;

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << ico;
    if (!out) {
        std::fprintf(stderr, "raw_to_ico: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
