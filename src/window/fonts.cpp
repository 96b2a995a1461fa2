/*
 * Finds a Chinese system font, rasterises the UI font once per text size with that font merged
 * behind it, and tells which sizes and characters the result covers. build_text_fonts records
 * scale, characters and font pointers in TextFonts, which `at` and fonts_requested then read, so a
 * build has to come first. The atlas does not own the font bytes or the glyph ranges it is given;
 * both must stay alive while it uses them.
 */
#include "window/fonts.h"

#include <imgui_internal.h>  // ImTextCharFromUtf8, ImFormatString

#include "base/fault.h"

namespace corvane {
namespace {

constexpr std::string_view DEFAULT_WINDOWS_DIR = "C:\\Windows";

// Horizontal oversampling lets glyphs sit between pixels without blurring;
// at two pixels per point and more the glyphs are big enough without it.
int oversampling(float pixels_per_point)
{
    return pixels_per_point >= 2.0f ? 1 : 2;
}

}  // namespace

// Being readable is enough to be chosen: the bytes are not examined as a font here, and
// build_text_fonts copes with a file that is none.
std::optional<CjkFontFile> find_cjk_font(const std::optional<std::string>& windows_dir, ReadWholeFile read)
{
    const std::string dir = windows_dir ? *windows_dir : std::string(DEFAULT_WINDOWS_DIR);
    for (const std::string_view name : CJK_FONT_CANDIDATES) {
        std::string path = dir + "\\Fonts\\" + std::string(name);
        if (std::optional<std::string> bytes = read(path_from_utf8(path)))
            return CjkFontFile{std::move(path), std::move(*bytes)};
    }
    return std::nullopt;
}

std::string fonts_log_line(bool found, DisplayLanguage language)
{
    return std::string("fonts: cjk=") + (found ? "true" : "false") + " (strings render in " +
           (language == DisplayLanguage::Chinese ? "Chinese" : "English") + ")";
}

ImFont* TextFonts::at(float points) const
{
    for (size_t i = 0; i < TEXT_SIZES.size(); ++i) {
        // Exact comparison works because 11.5 and whole numbers are exact floats; a size between
        // the listed ones, such as 14.5, ends in the failure below.
        if (TEXT_SIZES[i] == points)
            return by_size[i];
    }
    fail_invariant("no font for a text size of " + std::to_string(points) + " points");
}

bool fonts_requested(const TextFonts& fonts, std::string_view text)
{
    const char* s = text.data();
    const char* end = s + text.size();
    while (s < end) {
        unsigned int c = 0;
        s += ImTextCharFromUtf8(&c, s, end);
        // Code points above the toolkit's limit are passed over, since the builder has no bit for
        // them and a rebuild could not add one.
        if (c <= IM_UNICODE_CODEPOINT_MAX && !fonts.requested.GetBit(c))
            return false;
    }
    return true;
}

void build_text_fonts(ImFontAtlas& atlas, const FontDefinitions& definitions, float pixels_per_point,
                      std::string_view texts, TextFonts& fonts)
{
    fonts.pixels_per_point = pixels_per_point;
    // Starts afresh, so characters that only earlier texts used no longer count as requested.
    fonts.requested.Clear();
    static const ImWchar printable_ascii[] = {0x0020, 0x007E, 0};
    fonts.requested.AddRanges(printable_ascii);
    fonts.requested.AddText("…");
    fonts.requested.AddText(texts.data(), texts.data() + texts.size());
    // BuildRanges appends, and the zero ending an old list would hide the new ranges.
    fonts.ranges.clear();
    fonts.requested.BuildRanges(&fonts.ranges);

    const auto build = [&](bool with_cjk) {
        // Also drops what a failed first attempt left behind.
        atlas.Clear();
        for (size_t i = 0; i < TEXT_SIZES.size(); ++i) {
            ImFontConfig ui;
            ui.FontDataOwnedByAtlas = false;  // embedded in the program
            ui.OversampleH = oversampling(pixels_per_point);
            ui.OversampleV = 1;
            // The cast only satisfies the toolkit's signature. Size 14 at a scale of 1.5 is
            // rasterised at 21 pixels.
            fonts.by_size[i] = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(definitions.ui_font.data()),
                                                          int(definitions.ui_font.size()),
                                                          TEXT_SIZES[i] * pixels_per_point, &ui, fonts.ranges.Data);
            if (!with_cjk)
                continue;
            // Merging goes into the font added last, so this must directly follow the UI font of
            // the same size; by_size already points to the merged font.
            ImFontConfig cjk;
            cjk.MergeMode = true;  // behind the UI font: only what it lacks
            cjk.FontDataOwnedByAtlas = false;
            cjk.FontNo = 0;
            cjk.OversampleH = 1;
            cjk.OversampleV = 1;
            ImFormatString(cjk.Name, IM_ARRAYSIZE(cjk.Name), "cjk");
            atlas.AddFontFromMemoryTTF(const_cast<char*>(definitions.cjk->data()), int(definitions.cjk->size()),
                                       TEXT_SIZES[i] * pixels_per_point, &cjk, fonts.ranges.Data);
        }
        return atlas.Build();
    };
    // A system font file that turns out unreadable as a font only costs the
    // Chinese glyphs, not the window.
    bool built = build(definitions.cjk != nullptr);
    // Retried only if the Chinese font took part; otherwise the same build would just fail again.
    if (!built && definitions.cjk)
        built = build(false);
    check_invariant(built, "the embedded UI font cannot be rasterised");
}

}  // namespace corvane
