#include <gtest/gtest.h>

#include "pipeline/installed_app.h"

namespace corvane {
namespace {

TEST(InstalledAppRules, DisplayNameMatch)
{
    const struct {
        const char* name;
        bool matches;
    } cases[] = {
        {"Corvane", true},
        {"Corvane 3.2.0", true},
        {"Corvane 1", true},
        {"Corvane 3 (per-user)", true},
        {"Corvane Tools", false},
        {"corvane", false},
        {"CORVANE 3.2.0", false},
        {"Corvane2", false},
        {"My Corvane", false},
        {"Corvane ", false},
        {"Corvane  3.2.0", false},
        {"Corvane\t3.2.0", false},
        {"Corvane v3", false},
        {" Corvane", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_product_display_name(c.name), c.matches) << '"' << c.name << '"';
}

TEST(InstalledAppRules, ExecutableFromDisplayIcon)
{
    const struct {
        const char* icon;
        const char* executable;
    } cases[] = {
        {R"("C:\Apps\Corvane\Corvane.exe",0)", R"(C:\Apps\Corvane\Corvane.exe)"},
        {R"(C:\Apps\Corvane\Corvane.exe)", R"(C:\Apps\Corvane\Corvane.exe)"},
        {R"(C:\Apps\Corvane\Corvane.exe,-101)", R"(C:\Apps\Corvane\Corvane.exe)"},
        {R"(C:\Apps\Corvane\Corvane.exe,+3)", R"(C:\Apps\Corvane\Corvane.exe)"},
        {R"(  "C:\Apps\Corvane\Corvane.exe" ,  0  )", R"(C:\Apps\Corvane\Corvane.exe)"},
        {R"(""C:\Apps\Corvane\Corvane.exe"",0)", R"(C:\Apps\Corvane\Corvane.exe)"},
        {"\xC2\xA0\"C:\\Apps\\Corvane.exe\",1\xE3\x80\x80", R"(C:\Apps\Corvane.exe)"},  // Unicode white space
        // The text after the last comma is not an icon index: the comma is part of the path.
        {R"(C:\Apps\Corvane, Inc\Corvane.exe)", R"(C:\Apps\Corvane, Inc\Corvane.exe)"},
        {R"("C:\Apps\Corvane, Inc\Corvane.exe")", R"(C:\Apps\Corvane, Inc\Corvane.exe)"},
        {R"(C:\Apps\Corvane, Inc\Corvane.exe,0)", R"(C:\Apps\Corvane, Inc\Corvane.exe)"},
        {R"(C:\Apps\Corvane.exe,)", R"(C:\Apps\Corvane.exe,)"},
        {R"(C:\Apps\Corvane.exe,-)", R"(C:\Apps\Corvane.exe,-)"},
        {R"(C:\Apps\Corvane.exe,+-1)", R"(C:\Apps\Corvane.exe,+-1)"},
        {R"(C:\Apps\Corvane.exe,1.5)", R"(C:\Apps\Corvane.exe,1.5)"},
        // Signed 32-bit range: the edges are indexes, one past them is not.
        {R"(C:\Apps\Corvane.exe,2147483647)", R"(C:\Apps\Corvane.exe)"},
        {R"(C:\Apps\Corvane.exe,-2147483648)", R"(C:\Apps\Corvane.exe)"},
        {R"(C:\Apps\Corvane.exe,2147483648)", R"(C:\Apps\Corvane.exe,2147483648)"},
        {R"(C:\Apps\Corvane.exe,-2147483649)", R"(C:\Apps\Corvane.exe,-2147483649)"},
        {R"(C:\Apps\Corvane.ico,0)", R"(C:\Apps\Corvane.ico)"},
        {R"("",0)", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(executable_from_display_icon(c.icon), c.executable) << c.icon;
}

TEST(InstalledAppRules, InstallLocationFolder)
{
    EXPECT_EQ(folder_from_install_location(R"( "C:\Apps\Corvane\" )"), R"(C:\Apps\Corvane\)");
    EXPECT_EQ(folder_from_install_location(R"(C:\Apps\Corvane, Inc)"), R"(C:\Apps\Corvane, Inc)");
    EXPECT_EQ(folder_from_install_location("  "), "");
}

TEST(InstalledAppRules, ExeExtension)
{
    const struct {
        const char* path;
        bool exe;
    } cases[] = {
        {R"(C:\Apps\Corvane.exe)", true},
        {R"(C:\Apps\Corvane.EXE)", true},
        {R"(C:\Apps\Corvane.Exe)", true},
        {"C:/Apps/Corvane.exe", true},
        {R"(C:\Apps\Corvane.setup.exe)", true},
        {R"(C:\Apps\Corvane.ico)", false},
        {R"(C:\Apps\Corvane.exe2)", false},
        {R"(C:\Apps\Corvane.ex)", false},
        {R"(C:\Apps\Corvane.exe\)", false},
        {R"(C:\Apps\Corvane)", false},
        {R"(C:\Apps\.exe)", false},
        {R"(C:\Apps.exe\Corvane)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(has_exe_extension(c.path), c.exe) << c.path;
}

TEST(InstalledAppRules, AbsolutePath)
{
    const struct {
        const char* path;
        bool absolute;
    } cases[] = {
        {R"(C:\Apps\Corvane.exe)", true},
        {"c:/Apps/Corvane.exe", true},
        {R"(\\server\share\Corvane.exe)", true},
        {R"(\\?\C:\Apps\Corvane.exe)", true},
        {"Corvane.exe", false},
        {R"(Apps\Corvane.exe)", false},
        {R"(C:Corvane.exe)", false},
        {R"(\Apps\Corvane.exe)", false},
        {R"(1:\Apps\Corvane.exe)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_absolute_windows_path(c.path), c.absolute) << c.path;
}

}  // namespace
}  // namespace corvane
