/*
 * Checks how choose_theme settles on light or dark: each case arranges one registry value of the
 * current user, may add a command-line word, and compares both the theme and the text naming its
 * source.
 */
#include <gtest/gtest.h>

#include <functional>

#include "main/entry.h"
#include "support.h"

namespace corvane::testing {
namespace {

// Of the registry cases only the number 0 gives dark: 2, the string "0" and a missing value give
// light, with the source still naming AppsUseLightTheme.
TEST(ThemeChoice, CommandLineWordThenAppsUseLightTheme)
{
    const struct {
        const char* name;
        // With nullopt the registry decides; the last case sets Light against a stored 0, which
        // alone would give dark.
        std::optional<Theme> word;
        std::function<void(RegistryFixture&)> arrange;
        Theme theme;
        std::string_view source;
    } cases[] = {
        {"dark apps", std::nullopt, [](RegistryFixture& r) { r.set_dword(L"AppsUseLightTheme", 0); }, Theme::Dark,
         "from AppsUseLightTheme"},
        {"light apps", std::nullopt, [](RegistryFixture& r) { r.set_dword(L"AppsUseLightTheme", 1); }, Theme::Light,
         "from AppsUseLightTheme"},
        {"any other number", std::nullopt, [](RegistryFixture& r) { r.set_dword(L"AppsUseLightTheme", 2); },
         Theme::Light, "from AppsUseLightTheme"},
        {"not a number", std::nullopt, [](RegistryFixture& r) { r.set_string(L"AppsUseLightTheme", L"0"); },
         Theme::Light, "from AppsUseLightTheme"},
        {"no value", std::nullopt, [](RegistryFixture& r) { r.remove(L"AppsUseLightTheme"); }, Theme::Light,
         "from AppsUseLightTheme"},
        {"word beats the registry", Theme::Light, [](RegistryFixture& r) { r.set_dword(L"AppsUseLightTheme", 0); },
         Theme::Light, "forced on the command line"},
    };
    for (const auto& c : cases) {
        // Built anew in each pass, so its destructor puts the user's own value back before the
        // next case arranges its own.
        RegistryFixture personalize(HKEY_CURRENT_USER,
                                    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
        c.arrange(personalize);
        CommandLine command_line;
        command_line.theme = c.word;
        const ThemeChoice choice = choose_theme(command_line);
        EXPECT_EQ(choice.theme, c.theme) << c.name;
        EXPECT_EQ(choice.source, c.source) << c.name;
    }
}

}  // namespace
}  // namespace corvane::testing
