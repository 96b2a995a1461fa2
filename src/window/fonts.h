// The window's fonts: the UI font the program carries, the system's Chinese
// font as a fallback behind it, and one rasterised font per text size at its
// real pixel size for the display scale, holding only the glyphs the window's
// texts need.
#pragma once

#include <imgui.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/path.h"
#include "window/theme.h"

namespace corvane {

// Every text size the screen uses, in points: the log line, the failure
// message, buttons, the status line as it shrinks (14..22), the brand row
// and the failure title.
inline constexpr std::array<float, 13> TEXT_SIZES = {11.5f, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

// Chinese-capable fonts of a Windows installation, in order of preference.
inline constexpr std::array<std::string_view, 4> CJK_FONT_CANDIDATES = {"msyh.ttc", "msyh.ttf", "simhei.ttf",
                                                                        "simsun.ttc"};

// The whole file, or nullopt when it cannot be opened or read.
using ReadWholeFile = std::optional<std::string> (*)(const Path& path);

struct CjkFontFile {
    std::string path;  // as searched: "{windows dir}\Fonts\{name}"
    std::string bytes;
};

// The first candidate under `windows_dir` (C:\Windows when absent) that
// `read` reads completely.
std::optional<CjkFontFile> find_cjk_font(const std::optional<std::string>& windows_dir, ReadWholeFile read);

// "fonts: cjk={found} (strings render in {language})"
std::string fonts_log_line(bool found, DisplayLanguage language);

// What the fonts are built from: the UI font first, then the "cjk" fallback
// (the whole file, face 0) for the characters the UI font lacks.
struct FontDefinitions {
    std::span<const unsigned char> ui_font;
    std::shared_ptr<const std::string> cjk;  // absent without a Chinese font
};

// The built fonts of one display scale, owned by the toolkit's atlas.
struct TextFonts {
    float pixels_per_point = 0.0f;
    std::array<ImFont*, TEXT_SIZES.size()> by_size{};
    ImFontGlyphRangesBuilder requested;  // every character asked for so far
    ImVector<ImWchar> ranges;            // must outlive the atlas's fonts

    // The font of a size from TEXT_SIZES.
    ImFont* at(float points) const;
    float pixels(float points) const { return points * pixels_per_point; }
};

// True when every character of `text` was asked for when the fonts were
// built (whether or not the fonts have a glyph for it).
bool fonts_requested(const TextFonts& fonts, std::string_view text);

// Rebuilds `atlas` with one font per text size for `pixels_per_point`,
// holding the glyphs of printable ASCII, "…" and `texts`. The toolkit's
// renderer must then re-upload the atlas texture.
void build_text_fonts(ImFontAtlas& atlas, const FontDefinitions& definitions, float pixels_per_point,
                      std::string_view texts, TextFonts& fonts);

}  // namespace corvane
