#include <gtest/gtest.h>

#include <memory>

#include "pipeline/installed_app.h"
#include "support.h"

namespace corvane::testing {
namespace {

const std::wstring UNINSTALL = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::wstring UNINSTALL_32 = L"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

enum class Root { CurrentUser, LocalMachine, LocalMachine32 };

// One Uninstall entry; "{dir}" in a value stands for the test's folder.
struct Entry {
    Root root;
    std::wstring key;
    std::wstring display_name;
    std::optional<std::wstring> display_icon;
    std::optional<std::wstring> install_location;
    std::optional<std::wstring> display_version = std::nullopt;
};

std::wstring expand(std::wstring text, const std::wstring& dir)
{
    for (size_t at; (at = text.find(L"{dir}")) != std::wstring::npos;)
        text.replace(at, 5, dir);
    return text;
}

std::unique_ptr<TemporaryRegistryKey> register_entry(const Entry& entry, const std::wstring& dir)
{
    const HKEY root = entry.root == Root::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const std::wstring& uninstall = entry.root == Root::LocalMachine32 ? UNINSTALL_32 : UNINSTALL;
    auto key = std::make_unique<TemporaryRegistryKey>(root, uninstall + entry.key);
    key->set_string(L"DisplayName", entry.display_name);
    if (entry.display_icon)
        key->set_string(L"DisplayIcon", expand(*entry.display_icon, dir));
    if (entry.install_location)
        key->set_string(L"InstallLocation", expand(*entry.install_location, dir));
    if (entry.display_version)
        key->set_string(L"DisplayVersion", *entry.display_version);
    return key;
}

// Each case's entries are registered, searched for and removed again.
// The test's folder holds a\, b\, c\, loc\ and "Corvane, Inc\" with a
// Corvane.exe each, icons\Corvane.ico, and d\ with a folder named Corvane.exe.
TEST(InstalledApp, SearchOrderAndCandidates)
{
    ScratchDir dir;
    for (const wchar_t* folder : {L"a", L"b", L"c", L"loc", L"Corvane, Inc", L"icons", L"d", L"d\\Corvane.exe"})
        ASSERT_TRUE(CreateDirectoryW(dir.file(folder).c_str(), nullptr));
    for (const wchar_t* folder : {L"a", L"b", L"c", L"loc", L"Corvane, Inc"})
        write_file(dir.file(folder) + L"\\Corvane.exe", "MZ");
    write_file(dir.file(L"icons\\Corvane.ico"), "icon");
    const std::wstring in_a = LR"("{dir}a\Corvane.exe",0)";

    const struct {
        const char* name;
        std::vector<Entry> entries;
        std::optional<std::wstring> found;  // relative to the test's folder
    } cases[] = {
        {"nothing registered", {}, std::nullopt},
        {"the current user's entry beats the machine's",
         {{Root::LocalMachine, L"CorvaneTest.1", L"Corvane 2.0", LR"({dir}b\Corvane.exe)", {}},
          {Root::CurrentUser, L"CorvaneTest.1", L"Corvane 1.0", in_a, {}}},
         L"a\\Corvane.exe"},
        {"a current-user entry whose executable is gone gives way",
         {{Root::CurrentUser, L"CorvaneTest.1", L"Corvane", LR"("{dir}gone\Corvane.exe",0)", LR"({dir}gone)"},
          {Root::LocalMachine, L"CorvaneTest.1", L"Corvane", LR"("{dir}b\Corvane.exe",0)", {}}},
         L"b\\Corvane.exe"},
        {"a 32-bit registration is found",
         {{Root::LocalMachine32, L"CorvaneTest.1", L"Corvane 3.2.0", LR"("{dir}c\Corvane.exe",0)", {}}},
         L"c\\Corvane.exe"},
        {"the 32-bit view comes last",
         {{Root::LocalMachine32, L"CorvaneTest.1", L"Corvane", LR"("{dir}c\Corvane.exe",0)", {}},
          {Root::LocalMachine, L"CorvaneTest.1", L"Corvane", LR"("{dir}b\Corvane.exe",0)", {}}},
         L"b\\Corvane.exe"},
        {"an .ico is no executable: the install location with its trailing backslash is next",
         {{Root::CurrentUser, L"CorvaneTest.1", L"Corvane", LR"("{dir}icons\Corvane.ico",0)", LR"("{dir}loc\")"}},
         L"loc\\Corvane.exe"},
        {"a comma inside a folder name stays",
         {{Root::CurrentUser, L"CorvaneTest.1", L"Corvane", LR"({dir}Corvane, Inc\Corvane.exe)", {}}},
         L"Corvane, Inc\\Corvane.exe"},
        {"other products are passed over for a later match",
         {{Root::CurrentUser, L"CorvaneTest.1", L"Corvane Tools", in_a, {}},
          {Root::CurrentUser, L"CorvaneTest.2", L"Corvane 1.0", LR"({dir}b\Corvane.exe,0)", {}}},
         L"b\\Corvane.exe"},
        {"names that only look alike do not match",
         {{Root::CurrentUser, L"CorvaneTest.1", L"corvane", in_a, {}},
          {Root::CurrentUser, L"CorvaneTest.2", L"My Corvane", in_a, {}},
          {Root::LocalMachine, L"CorvaneTest.1", L"Corvane2", in_a, {}}},
         std::nullopt},
        {"a folder named like the executable is not accepted",
         {{Root::CurrentUser, L"CorvaneTest.1", L"Corvane", LR"({dir}d\Corvane.exe)", LR"({dir}d)"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<TemporaryRegistryKey>> keys;
        for (const Entry& entry : c.entries)
            keys.push_back(register_entry(entry, dir.path()));

        const std::optional<InstalledApp> found = find_installed_app();
        ASSERT_EQ(found.has_value(), c.found.has_value());
        if (found) {
            EXPECT_EQ(narrow_text(found->executable.native()), narrow_text(dir.file(*c.found)));
        }
    }
}

// The version a downloaded installer is compared with is the one of the
// entry whose executable was found, not of an entry passed over.
TEST(InstalledApp, DisplayVersionIsTheFoundEntrys)
{
    ScratchDir dir;
    ASSERT_TRUE(CreateDirectoryW(dir.file(L"b").c_str(), nullptr));
    write_file(dir.file(L"b\\Corvane.exe"), "MZ");
    const struct {
        const char* name;
        Entry passed_over;
        Entry found;
        std::optional<std::string> version;
    } cases[] = {
        {"the found entry's version",
         {Root::CurrentUser, L"CorvaneTest.1", L"Corvane", LR"({dir}gone\Corvane.exe)", {}, L"99.0.0"},
         {Root::LocalMachine, L"CorvaneTest.1", L"Corvane 2.0", LR"({dir}b\Corvane.exe)", {}, L"2.0"},
         "2.0"},
        {"none when the found entry has none",
         {Root::CurrentUser, L"CorvaneTest.1", L"Corvane", LR"({dir}gone\Corvane.exe)", {}, L"99.0.0"},
         {Root::LocalMachine, L"CorvaneTest.1", L"Corvane", LR"({dir}b\Corvane.exe)", {}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto passed_over = register_entry(c.passed_over, dir.path());
        const auto registered = register_entry(c.found, dir.path());
        const std::optional<InstalledApp> found = find_installed_app();
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(narrow_text(found->executable.native()), narrow_text(dir.file(L"b\\Corvane.exe")));
        EXPECT_EQ(found->display_version, c.version);
    }
}

// A relative candidate would be looked up in the folder the setup was
// started from, where any Corvane.exe might lie.
TEST(InstalledApp, RelativeCandidatesAreNotLookedUpInTheCurrentFolder)
{
    ScratchDir dir;
    write_file(dir.file(L"Corvane.exe"), "MZ");
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));

    for (const auto& [icon, location] : {std::pair{L"Corvane.exe,0", L""}, std::pair{L"", L"."}}) {
        TemporaryRegistryKey key(HKEY_CURRENT_USER, UNINSTALL + L"CorvaneTest.1");
        key.set_string(L"DisplayName", L"Corvane");
        key.set_string(L"DisplayIcon", icon);
        key.set_string(L"InstallLocation", location);
        EXPECT_EQ(find_installed_app(), std::nullopt) << narrow_text(icon) << " / " << narrow_text(location);
    }
    SetCurrentDirectoryW(previous);
}

}  // namespace
}  // namespace corvane::testing
