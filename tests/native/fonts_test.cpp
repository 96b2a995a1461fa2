#include <gtest/gtest.h>

#include <set>

#include "platform/files.h"
#include "window/embedded_assets.h"
#include "window/fonts.h"
#include "test_support.h"

namespace corvane {
namespace {

// The files the fake file system can read, and every path asked for.
std::set<std::string> readable;
std::vector<std::string> asked;

std::optional<std::string> fake_read(const Path& path)
{
    const std::string text = display_path(path);
    asked.push_back(text);
    if (!readable.count(text))
        return std::nullopt;
    return "font bytes of " + text;
}

TEST(Fonts, ChineseFontSearch)
{
    const struct {
        std::optional<std::string> windows_dir;
        std::set<std::string> files;
        std::optional<std::string> found;
        size_t reads;
    } cases[] = {
        {std::nullopt, {"C:\\Windows\\Fonts\\simsun.ttc"}, "C:\\Windows\\Fonts\\simsun.ttc", 4},
        {"D:\\WINNT", {"D:\\WINNT\\Fonts\\msyh.ttf", "D:\\WINNT\\Fonts\\simsun.ttc"}, "D:\\WINNT\\Fonts\\msyh.ttf", 2},
        {"C:\\Windows",
         {"C:\\Windows\\Fonts\\msyh.ttc", "C:\\Windows\\Fonts\\msyh.ttf"},
         "C:\\Windows\\Fonts\\msyh.ttc",
         1},
        {"C:\\Windows", {"C:\\Windows\\Fonts\\arial.ttf"}, std::nullopt, 4},
    };
    for (const auto& c : cases) {
        readable = c.files;
        asked.clear();
        const std::optional<CjkFontFile> font = find_cjk_font(c.windows_dir, &fake_read);
        EXPECT_EQ(font ? std::optional(font->path) : std::nullopt, c.found);
        if (font) {
            EXPECT_EQ(font->bytes, "font bytes of " + font->path);
        }
        EXPECT_EQ(asked.size(), c.reads);
    }
    readable.clear();
    asked.clear();
    find_cjk_font(std::nullopt, &fake_read);
    EXPECT_EQ(asked, (std::vector<std::string>{"C:\\Windows\\Fonts\\msyh.ttc", "C:\\Windows\\Fonts\\msyh.ttf",
                                               "C:\\Windows\\Fonts\\simhei.ttf", "C:\\Windows\\Fonts\\simsun.ttc"}));
}

TEST(Fonts, LogLine)
{
    EXPECT_EQ(fonts_log_line(true, DisplayLanguage::Chinese), "fonts: cjk=true (strings render in Chinese)");
    EXPECT_EQ(fonts_log_line(false, DisplayLanguage::English), "fonts: cjk=false (strings render in English)");
}

TEST(Fonts, ReadsWholeFilesAndMissesMissingOnes)
{
    testing::ScopedTempDir temp;
    const std::string big(3 << 20, 'x');  // more than one read
    const std::string path = temp.path() + "/font.ttc";
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(big.data(), 1, big.size(), file);
        std::fclose(file);
    }
    EXPECT_EQ(platform::read_whole_file(path_from_utf8(path)), big);
    EXPECT_FALSE(platform::read_whole_file(path_from_utf8(temp.path() + "/missing.ttc")));
    EXPECT_FALSE(platform::read_whole_file(path_from_utf8(temp.path()))) << "a folder reads as nothing";
}

class FontAtlas : public ::testing::Test {
protected:
    void SetUp() override { context_ = ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(context_); }
    ImGuiContext* context_ = nullptr;
};

TEST_F(FontAtlas, EverySizeAtItsPixelSizeWithOnlyTheAskedGlyphs)
{
    TextFonts fonts;
    const FontDefinitions definitions{embedded::UI_FONT_FILE, nullptr};
    build_text_fonts(*ImGui::GetIO().Fonts, definitions, 1.5f, "Log: C:\\Users\\José", fonts);
    for (float size : TEXT_SIZES)
        EXPECT_FLOAT_EQ(fonts.at(size)->FontSize, size * 1.5f);
    const ImFont* font = fonts.at(13);
    EXPECT_NE(font->FindGlyphNoFallback(U'é'), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(U'…'), nullptr);
    EXPECT_EQ(font->FindGlyphNoFallback(U'ö'), nullptr) << "not asked for";
    EXPECT_TRUE(fonts_requested(fonts, "José ~"));
    EXPECT_FALSE(fonts_requested(fonts, "Jörg"));
}

TEST_F(FontAtlas, ChineseFallsBackToTheCjkFont)
{
    const std::optional<std::string> wqy =
        platform::read_whole_file(path_from_utf8("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"));
    ASSERT_TRUE(wqy) << "fonts-wqy-microhei (scripts/deps.sh) provides a Chinese font for this test";
    const FontDefinitions with_cjk{embedded::UI_FONT_FILE, std::make_shared<const std::string>(*wqy)};
    const FontDefinitions without{embedded::UI_FONT_FILE, nullptr};

    TextFonts fonts;
    build_text_fonts(*ImGui::GetIO().Fonts, with_cjk, 1.0f, "安装失败", fonts);
    EXPECT_NE(fonts.at(24)->FindGlyphNoFallback(U'安'), nullptr);
    // Latin stays with the UI font: same advance as without the fallback.
    const float latin_advance = fonts.at(24)->FindGlyphNoFallback(U'C')->AdvanceX;
    build_text_fonts(*ImGui::GetIO().Fonts, without, 1.0f, "安装失败", fonts);
    EXPECT_EQ(fonts.at(24)->FindGlyphNoFallback(U'安'), nullptr);
    EXPECT_FLOAT_EQ(fonts.at(24)->FindGlyphNoFallback(U'C')->AdvanceX, latin_advance);
}

}  // namespace
}  // namespace corvane
