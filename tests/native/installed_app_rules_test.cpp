/*
 * Table-driven checks of the rules that turn Windows uninstall-entry text into usable facts and
 * decide whether a downloaded installer may run. The first tests pin the text steps one at a time:
 * recognising a display name, pulling a path out of an icon or install-location value, then
 * testing that path for an .exe ending and for being absolute. The last test feeds a parsed
 * installer version and an optional installed app to both the judgement and the log line, so the
 * two must agree on the same input. The calls share no state, and each case stands alone.
 */
#include <gtest/gtest.h>

#include "pipeline/installed_app.h"
#include "verify/verify_installer.h"

namespace corvane {
namespace {

TEST(InstalledAppRules, DisplayNameMatch)
{
    // The accepted form is the exact product name, optionally followed by one plain space and a
    // digit; what follows the digit is free, which is why "Corvane 3 (per-user)" matches. Case
    // counts, and a double space, a tab or a trailing space breaks the match. "Corvane Tools" and
    // "Corvane v3" fail because a letter follows the space, so a sibling product is not taken for
    // this one.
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
    // An icon value is a path with an optional ",index" at the end. Only the last comma is
    // considered, and only when the text after it is a whole signed integer, blanks around it
    // allowed. So "C:\Apps\Corvane, Inc\Corvane.exe,0" loses just ",0" and keeps the comma in the
    // folder name. Surrounding quotes go as well, even doubled ones. The extension is not judged
    // here: an .ico path comes back unchanged.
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
    // Blanks outside the quotes and the quotes themselves go, while the trailing backslash stays,
    // so callers can receive a folder with or without one.
    EXPECT_EQ(folder_from_install_location(R"( "C:\Apps\Corvane\" )"), R"(C:\Apps\Corvane\)");
    // Unlike an icon value, a location has no index, so its comma is plain text.
    EXPECT_EQ(folder_from_install_location(R"(C:\Apps\Corvane, Inc)"), R"(C:\Apps\Corvane, Inc)");
    // A value of blanks alone gives the empty string, the same as having no folder.
    EXPECT_EQ(folder_from_install_location("  "), "");
}

TEST(InstalledAppRules, ExeExtension)
{
    // Only the last path component counts, and it needs a name before the extension:
    // "C:\Apps\.exe" fails for having none, and "C:\Apps.exe\Corvane" fails because the ending
    // belongs to a folder.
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
    // "C:Corvane.exe" depends on the current folder of drive C and "\Apps\Corvane.exe" on the
    // current drive, so neither names one fixed file and both count as relative.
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

// Whether a downloaded installer may run over what is installed.
TEST(InstalledAppRules, NoOlderInstallerOverANewerInstall)
{
    const std::string older = "The downloaded installer is older than the installed Corvane (1.2.3.0 < 99.0.0). "
                              "It was not run.";
    const std::string unreadable = std::string(VERSION_UNREADABLE_MESSAGE);
    // The path stays empty because the expected texts mention versions only.
    const auto installed = [](std::optional<std::string> version) {
        return std::optional<InstalledApp>(InstalledApp{Path(), std::move(version)});
    };
    const struct {
        std::optional<std::string> installer;  // its version, when readable
        // Two levels of absence differ here: an empty outer optional means nothing is installed
        // ("none"), while an app whose version is empty is installed but "unknown".
        std::optional<InstalledApp> installed;
        // Lifts only the refusal of an older installer. With an unreadable installer version over
        // an existing install, the result is the same for true and false.
        bool allow_downgrade;
        std::string failure;  // empty: it may run
        std::string line;
    } cases[] = {
        {"1.2.3.0", installed("99.0.0"), false, older, "installer 1.2.3.0, installed 99.0.0"},
        {"1.2.3.0", installed("99.0.0"), true, "", "installer 1.2.3.0, installed 99.0.0"},
        {"1.2.3.0", installed("1.2.3"), false, "", "installer 1.2.3.0, installed 1.2.3"},
        {"1.10.0.0", installed("1.9"), false, "", "installer 1.10.0.0, installed 1.9"},
        {"1.9.0.0", installed("1.10"), false,
         "The downloaded installer is older than the installed Corvane (1.9.0.0 < 1.10). It was not run.",
         "installer 1.9.0.0, installed 1.10"},
        // Nothing to compare with: an entry without a version, or one that is no version.
        {"1.2.3.0", installed(std::nullopt), false, "", "installer 1.2.3.0, installed unknown"},
        {"1.2.3.0", installed("3.0 beta"), false, "", "installer 1.2.3.0, installed 3.0 beta"},
        // An installer of unknown version never replaces an install; a first install needs none.
        {std::nullopt, installed("1.0"), false, unreadable, "installer unknown, installed 1.0"},
        {std::nullopt, installed("1.0"), true, unreadable, "installer unknown, installed 1.0"},
        {std::nullopt, std::nullopt, false, "", "installer unknown, installed none"},
        {"1.2.3.0", std::nullopt, false, "", "installer 1.2.3.0, installed none"},
    };
    for (const auto& c : cases) {
        const std::optional<Version> version = c.installer ? parse_version(*c.installer) : std::nullopt;
        SCOPED_TRACE(c.line);
        // A passing status has an empty message, so this one comparison covers both the verdict
        // and its wording.
        EXPECT_EQ(judge_installer_version(version, c.installed, c.allow_downgrade).message(), c.failure);
        // The installed version is shown as its entry spells it, even "3.0 beta", which takes no
        // part in the comparison.
        EXPECT_EQ(version_line(version, c.installed), "version: " + c.line);
    }
}

}  // namespace
}  // namespace corvane
