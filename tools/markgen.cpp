// Draws the Corvane mark from its description (assets/corvane-mark.txt) into
// the raw bitmaps the program carries: logo-{24,32,48,64,72,96,128}.raw and
// window-icon.raw. Raw form: width and height as little-endian 32-bit
// numbers, then width x height straight (not premultiplied) RGBA pixels, top
// row first.
//   markgen <description> <output folder>
//
// Anti-aliasing: every pixel is sampled on a 16 x 16 grid; each sample takes
// the colour of the topmost shape covering it, and the pixel is the average
// of its samples (alpha-weighted, so edges keep their colour).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double GRID = 128.0;  // the description's coordinate square
constexpr int SAMPLES = 16;     // per pixel and axis
constexpr double PI = 3.14159265358979323846;

// Channels run from 0 to 255 but are doubles, so that draw can sum up to 256 samples and round
// once at the end.
struct Colour {
    double r, g, b;
};

// A disc uses only centre, radius and colour. For a ring, radius is the middle of the stroke, and
// from and to are degrees, counter-clockwise from the right.
struct Shape {
    enum Kind { Ring, Disc } kind;
    double cx, cy, radius, width, from, to;
    Colour colour;
};

// Lengths are in units of the 128 grid. The tile is optional in drawing but required in the
// description, hence the flag.
struct Tile {
    double corner, border, mark_scale;
    Colour fill, border_colour;
    bool present = false;
};

bool parse_colour(const std::string& text, Colour& colour)
{
    unsigned value = 0;
    if (text.size() != 7 || text[0] != '#' || std::sscanf(text.c_str() + 1, "%6x", &value) != 1)
        return false;
    // "#1e90ff" gives 30, 144, 255.
    colour = {double(value >> 16 & 255), double(value >> 8 & 255), double(value & 255)};
    return true;
}

// fmod keeps the sign of its argument, so negative angles need a full turn added: -90 becomes 270,
// 450 becomes 90.
double normalised_degrees(double angle)
{
    angle = std::fmod(angle, 360.0);
    return angle < 0 ? angle + 360.0 : angle;
}

bool covers(const Shape& shape, double x, double y)
{
    const double dx = x - shape.cx, dy = shape.cy - y;  // y up for the angles
    if (shape.kind == Shape::Disc)
        return dx * dx + dy * dy <= shape.radius * shape.radius;

    const double half = shape.width / 2;
    const double angle = normalised_degrees(std::atan2(dy, dx) * 180.0 / PI);
    // Angles are compared as distances from the start, so an arc may cross 0. From 300 to 60 the
    // span is 120: a point at 10 lies 70 along and is covered, one at 90 lies 150 along and is
    // not.
    const double span = normalised_degrees(shape.to - shape.from);
    const double distance = std::sqrt(dx * dx + dy * dy);
    if (normalised_degrees(angle - shape.from) <= span && std::fabs(distance - shape.radius) <= half)
        return true;
    for (double end : {shape.from, shape.to}) {  // round ends
        const double ex = shape.radius * std::cos(end * PI / 180.0), ey = shape.radius * std::sin(end * PI / 180.0);
        if ((dx - ex) * (dx - ex) + (dy - ey) * (dy - ey) <= half * half)
            return true;
    }
    return false;
}

// Measures the distance to the nearest point of the inner square that holds the corner centres.
// With inset 0 and corner 20, the point (2, 2) is nearest to (20, 20), and 648 > 400 puts it
// outside. Inset plus corner must not exceed 64, as std::clamp needs low <= high.
bool inside_rounded_square(double x, double y, double inset, double corner)
{
    const double low = inset + corner, high = GRID - inset - corner;
    const double cx = std::clamp(x, low, high), cy = std::clamp(y, low, high);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= corner * corner && x >= inset && y >= inset &&
           x <= GRID - inset && y <= GRID - inset;
}

// The colour at one sample point of the grid, or nothing.
bool sample(const std::vector<Shape>& shapes, const Tile* tile, double x, double y, Colour& colour)
{
    bool hit = false;
    if (tile) {
        if (!inside_rounded_square(x, y, 0, tile->corner))
            return false;
        // Taking the border off the radius keeps both outlines' corner arcs on the same centres,
        // so the border is equally wide all round.
        const bool in_fill = inside_rounded_square(x, y, tile->border, tile->corner - tile->border);
        colour = in_fill ? tile->fill : tile->border_colour;
        hit = true;
        // The mark, scaled about the centre.
        x = GRID / 2 + (x - GRID / 2) / tile->mark_scale;
        // Dividing moves the sample, not the shapes: at scale 0.5, y = 96 looks up 64 + 32 / 0.5 =
        // 128, which draws the mark at half size.
        y = GRID / 2 + (y - GRID / 2) / tile->mark_scale;
    }
    // No early exit: the last covering shape wins, so later lines of the description lie on top.
    for (const Shape& shape : shapes) {
        if (covers(shape, x, y)) {
            colour = shape.colour;
            hit = true;
        }
    }
    return hit;
}

std::string draw(const std::vector<Shape>& shapes, const Tile* tile, uint32_t size)
{
    std::string out;
    for (uint32_t value : {size, size})
        for (int shift = 0; shift < 32; shift += 8)
            out += char(value >> shift);
    const double unit = GRID / size;
    for (uint32_t py = 0; py < size; ++py) {
        for (uint32_t px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0;
            int hits = 0;
            for (int sy = 0; sy < SAMPLES; ++sy) {
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    // Left unset on purpose of speed or not, it holds a colour only once sample
                    // returns true, and is read only then.
                    Colour colour;
                    // The 0.5 puts each sample in the middle of its cell, which keeps the sampling
                    // symmetrical within the pixel.
                    const double x = (px + (sx + 0.5) / SAMPLES) * unit, y = (py + (sy + 0.5) / SAMPLES) * unit;
                    if (sample(shapes, tile, x, y, colour)) {
                        r += colour.r, g += colour.g, b += colour.b;
                        ++hits;
                    }
                }
            }
            // Divides by the hits, not by all 256 samples, so an edge is not darkened; no hits
            // gives 0 rather than a division by zero. With 64 hits of red 200, red stays 200 and
            // alpha becomes 64.
            const auto channel = [&](double sum) { return char(hits ? uint8_t(std::lround(sum / hits)) : 0); };
            out += channel(r);
            out += channel(g);
            out += channel(b);
            out += char(uint8_t(std::lround(255.0 * hits / (SAMPLES * SAMPLES))));
        }
    }
    return out;
}

// A failed open sets the stream's error state, so the write does nothing and the result is false.
// The folder must already exist.
bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    return bool(file);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: markgen <description> <output folder>\n");
        return 2;
    }
    std::ifstream description(argv[1]);
    if (!description) {
        std::fprintf(stderr, "markgen: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<Shape> shapes;
    Tile tile;
    std::string line;
    // Blank and comment lines are skipped but still counted, so the number in an error message
    // matches the file.
    for (int number = 1; std::getline(description, line); ++number) {
        std::istringstream words(line);
        std::string kind, colour, border_colour;
        if (!(words >> kind) || kind[0] == '#')
            continue;
        Shape shape{};
        // Stays false for an unknown first word, which is then reported like a malformed line.
        bool ok = false;
        if (kind == "ring") {
            shape.kind = Shape::Ring;
            ok = bool(words >> shape.cx >> shape.cy >> shape.radius >> shape.width >> shape.from >> shape.to >> colour) &&
                 parse_colour(colour, shape.colour);
        } else if (kind == "disc") {
            shape.kind = Shape::Disc;
            ok = bool(words >> shape.cx >> shape.cy >> shape.radius >> colour) && parse_colour(colour, shape.colour);
        } else if (kind == "tile") {
            // The scale must be positive because sample divides by it.
            ok = bool(words >> tile.corner >> colour >> tile.border >> border_colour >> tile.mark_scale) &&
                 parse_colour(colour, tile.fill) && parse_colour(border_colour, tile.border_colour) &&
                 tile.mark_scale > 0;
            tile.present = ok;
        }
        if (!ok) {
            std::fprintf(stderr, "markgen: %s:%d: cannot read \"%s\"\n", argv[1], number, line.c_str());
            return 1;
        }
        if (kind != "tile")
            shapes.push_back(shape);
    }
    // Checked before anything is written, so an incomplete description leaves the output folder
    // untouched.
    if (shapes.empty() || !tile.present) {
        std::fprintf(stderr, "markgen: %s needs at least one shape and a tile\n", argv[1]);
        return 1;
    }

    const std::string folder = argv[2];
    // The logos are drawn without the tile, so their background stays transparent; only the window
    // icon gets it.
    for (uint32_t size : {24u, 32u, 48u, 64u, 72u, 96u, 128u}) {
        if (!write_file(folder + "/logo-" + std::to_string(size) + ".raw", draw(shapes, nullptr, size)))
            return std::fprintf(stderr, "markgen: cannot write into %s\n", argv[2]), 1;
    }
    if (!write_file(folder + "/window-icon.raw", draw(shapes, &tile, 128)))
        return std::fprintf(stderr, "markgen: cannot write into %s\n", argv[2]), 1;
    return 0;
}
