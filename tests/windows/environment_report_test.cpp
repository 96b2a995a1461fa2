#include <gtest/gtest.h>

#include <functional>

#include "main/environment_report.h"
#include "support.h"

namespace corvane::testing {
namespace {

const wchar_t* const CURRENT_VERSION = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string windows_item_after(const std::function<void(RegistryFixture&)>& arrange)
{
    ScratchTemp temp;
    RegistryFixture version(HKEY_LOCAL_MACHINE, CURRENT_VERSION);
    version.set_string(L"ProductName", L"Windows 10 Pro");
    version.set_string(L"DisplayVersion", L"23H2");
    version.set_string(L"CurrentBuild", L"22631");
    version.set_dword(L"UBR", 4890);
    arrange(version);
    write_environment_report();
    return report_item(read_file(temp.log_path()), "windows");
}

TEST(EnvironmentReport, WindowsVersionFromTheRegistry)
{
    const struct {
        const char* name;
        std::function<void(RegistryFixture&)> arrange;
        std::string expected;
    } cases[] = {
        {"build 22631", [](RegistryFixture&) {}, "Windows 11 Pro 23H2 (build 22631.4890)"},
        {"build 19045", [](RegistryFixture& r) { r.set_string(L"CurrentBuild", L"19045"); },
         "Windows 10 Pro 23H2 (build 19045.4890)"},
        {"build 22000", [](RegistryFixture& r) { r.set_string(L"CurrentBuild", L"22000"); },
         "Windows 11 Pro 23H2 (build 22000.4890)"},
        {"build 21999", [](RegistryFixture& r) { r.set_string(L"CurrentBuild", L"21999"); },
         "Windows 10 Pro 23H2 (build 21999.4890)"},
        {"build +22000", [](RegistryFixture& r) { r.set_string(L"CurrentBuild", L"+22000"); },
         "Windows 11 Pro 23H2 (build +22000.4890)"},
        {"build ' 22000'", [](RegistryFixture& r) { r.set_string(L"CurrentBuild", L" 22000"); },
         "Windows 10 Pro 23H2 (build  22000.4890)"},
        {"big-endian UBR", [](RegistryFixture& r) { r.set(L"UBR", REG_DWORD_BIG_ENDIAN, {0x00, 0x00, 0x13, 0x1A}); },
         "Windows 11 Pro 23H2 (build 22631.4890)"},
        {"UBR as text", [](RegistryFixture& r) { r.set_string(L"UBR", L"4890"); },
         "Windows 11 Pro 23H2 (build 22631.0)"},
        {"no UBR", [](RegistryFixture& r) { r.remove(L"UBR"); }, "Windows 11 Pro 23H2 (build 22631.0)"},
        {"no DisplayVersion", [](RegistryFixture& r) { r.remove(L"DisplayVersion"); },
         "Windows 11 Pro  (build 22631.4890)"},
        {"DisplayVersion as a number", [](RegistryFixture& r) { r.set_dword(L"DisplayVersion", 7); },
         "Windows 11 Pro  (build 22631.4890)"},
        {"expandable name", [](RegistryFixture& r) {
             r.set_string(L"ProductName", L"%Edition% Windows 10", REG_EXPAND_SZ);
         }, "%Edition% Windows 11 23H2 (build 22631.4890)"},
        {"multi-string name", [](RegistryFixture& r) {
             r.set_string(L"ProductName", std::wstring(L"Windows 10 Pro\0N\0\0", 18), REG_MULTI_SZ);
         }, "Windows 11 Pro\\nN 23H2 (build 22631.4890)"},  // a line break cannot start a line of its own
        {"unpaired surrogate", [](RegistryFixture& r) {
             r.set_string(L"CurrentBuild", std::wstring(L"2263") + wchar_t(0xD800));
         }, "Windows 10 Pro 23H2 (build 2263\uFFFD.4890)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows_item_after(c.arrange), c.expected) << c.name;
}

TEST(EnvironmentReport, WholeEntryWithProxyCredentialsRemoved)
{
    ScratchTemp temp;
    ScopedEnvironment environment({{L"PROCESSOR_ARCHITECTURE", L"AMD64"},
                                   {L"PROCESSOR_ARCHITEW6432", std::nullopt},
                                   {L"HTTPS_PROXY", L"http://alice:s3cret@proxy.example:3128"},
                                   {L"HTTP_PROXY", std::nullopt}});
    RegistryFixture system_proxy(HKEY_CURRENT_USER, CONNECTIONS_KEY);
    system_proxy.set(L"DefaultConnectionSettings", REG_BINARY,
                     connection_settings(PROXY_FIXED, "http://bob:hunter2@sysproxy.example:8080", "<local>", ""));
    write_environment_report();

    const std::string log = read_file(temp.log_path());
    const std::vector<std::string> lines = split_lines(log);
    ASSERT_EQ(lines.size(), 9u) << log;
    EXPECT_TRUE(lines[0].ends_with("] environment:"));
    const char* labels[] = {"exe", "windows", "arch", "session", "dwm", "temp", "proxy env", "proxy sys"};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_TRUE(lines[i + 1].starts_with("  " + std::string(labels[i]))) << lines[i + 1];

    EXPECT_EQ(report_item(log, "exe"), narrow_text(module_dir() + L"windows_tests.exe"));
    EXPECT_EQ(report_item(log, "arch"), "AMD64 (native same)");
    EXPECT_EQ(report_item(log, "session"), "local");
    EXPECT_EQ(report_item(log, "dwm"), "composition on");  // the test prefix reports Windows 10
    EXPECT_EQ(report_item(log, "temp"), narrow_text(temp.dir.path()));
    EXPECT_EQ(report_item(log, "proxy env"), "HTTPS_PROXY=http://proxy.example:3128 HTTP_PROXY=<unset>");
    EXPECT_EQ(report_item(log, "proxy sys"), "sysproxy.example:8080");
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(log.find("bob"), std::string::npos);
    EXPECT_EQ(log.find("alice"), std::string::npos);
}

// Proxy passwords with raw "#", "/" or "?", and values that do not parse,
// as the program reads them from its environment.
TEST(EnvironmentReport, ProxyPasswordsNeverReachTheLog)
{
    const struct {
        const wchar_t* value;
        const char* shown;
    } cases[] = {
        {L"http://alice:s3c#ret@127.0.0.1:18611", "http://127.0.0.1:18611"},
        {L"http://alice:s3c/ret@127.0.0.1:18611", "http://127.0.0.1:18611"},
        {L"http://alice:s3c?ret@127.0.0.1:18611", "http://127.0.0.1:18611"},
        {L"alice:s3c#ret@proxy.example:3128", "proxy.example:3128"},
        {L"http://alice:s3c ret@", "<set, not shown>"},
        {L"alice s3cret", "<set, not shown>"},
    };
    for (const auto& c : cases) {
        ScratchTemp temp;
        ScopedEnvironment environment({{L"HTTPS_PROXY", c.value}, {L"HTTP_PROXY", c.value}});
        write_environment_report();
        const std::string log = read_file(temp.log_path());
        EXPECT_EQ(report_item(log, "proxy env"),
                  "HTTPS_PROXY=" + std::string(c.shown) + " HTTP_PROXY=" + std::string(c.shown));
        EXPECT_EQ(log.find("s3c"), std::string::npos) << log;
        EXPECT_EQ(log.find("alice"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace corvane::testing
