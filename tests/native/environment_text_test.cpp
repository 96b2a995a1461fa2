#include <gtest/gtest.h>

#include "main/environment_report.h"

namespace corvane {
namespace {

TEST(EnvironmentReport, WindowsElevenFromBuild22000On)
{
    const struct {
        const char* product;
        const char* build;
        const char* expected;
    } cases[] = {
        {"Windows 10 Pro", "22631", "Windows 11 Pro 23H2 (build 22631.4890)"},
        {"Windows 10 Pro", "19045", "Windows 10 Pro 23H2 (build 19045.4890)"},
        {"Windows 10 Pro", "22000", "Windows 11 Pro 23H2 (build 22000.4890)"},
        {"Windows 10 Pro", "21999", "Windows 10 Pro 23H2 (build 21999.4890)"},
        {"Windows 10 Pro", "+22000", "Windows 11 Pro 23H2 (build +22000.4890)"},
        {"Windows 10 Pro", " 22000", "Windows 10 Pro 23H2 (build  22000.4890)"},
        {"Windows 10 Pro", "", "Windows 10 Pro 23H2 (build .4890)"},
        {"Windows 10 Pro", "99999999999", "Windows 10 Pro 23H2 (build 99999999999.4890)"},  // not a 32-bit number
        {"Windows 10 Pro for Windows 10 Workstations", "26100",
         "Windows 11 Pro for Windows 11 Workstations 23H2 (build 26100.4890)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows_version_text({c.product, "23H2", c.build, 4890}), c.expected) << c.build;
}

TEST(EnvironmentReport, ProxyCredentialsNeverReachTheLog)
{
    const struct {
        const char* proxy;
        const char* shown;
    } cases[] = {
        {"http://proxy.example:3128", "http://proxy.example:3128"},
        {"http://user:secret@proxy.example:3128", "http://proxy.example:3128"},
        {"http://user@proxy.example:3128/", "http://proxy.example:3128/"},
        {"user:secret@proxy.example:3128", "proxy.example:3128"},
        {"socks5://us@er:p@ss@proxy.example", "socks5://proxy.example"},
        // A password may hold a raw "/", "?" or "#": the last "@" ends the
        // user information wherever it is.
        {"http://alice:s3c#ret@127.0.0.1:18611", "http://127.0.0.1:18611"},
        {"http://alice:s3c/ret@127.0.0.1:18611", "http://127.0.0.1:18611"},
        {"http://alice:s3c?ret@127.0.0.1:18611/", "http://127.0.0.1:18611/"},
        {"alice:a/b#c?d@proxy.example:3128", "proxy.example:3128"},
        {"http://proxy.example/path@x", "http://x"},
        {"http://[::1]:3128", "http://[::1]:3128"},
        // What cannot be read as scheme and host is not shown at all.
        {"http://alice:s3c ret@", "<set, not shown>"},
        {"http://alice:pw@proxy example", "<set, not shown>"},
        {"alice:a://b@proxy.example", "<set, not shown>"},
        {"://alice:pw@proxy.example", "<set, not shown>"},
        {"alice s3cret", "<set, not shown>"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redact_proxy_credentials(c.proxy), c.shown) << c.proxy;
}

TEST(EnvironmentReport, EntryLayout)
{
    EnvironmentFacts facts;
    facts.exe = "C:\\Downloads\\CorvaneOnlineSetup.exe";
    facts.windows = WindowsVersionValues{"Windows 10 Pro", "23H2", "22631", 4890};
    facts.arch = "AMD64";
    facts.remote_session = true;
    facts.composition = false;
    facts.temp = "C:\\Users\\a\\AppData\\Local\\Temp\\";
    facts.https_proxy = "http://u:p@proxy:8080";
    facts.system_proxy = "pac https://wpad.corp.example/proxy.pac";
    EXPECT_EQ(format_environment_report(facts),
              "environment:"
              "\r\n  exe       = C:\\Downloads\\CorvaneOnlineSetup.exe"
              "\r\n  windows   = Windows 11 Pro 23H2 (build 22631.4890)"
              "\r\n  arch      = AMD64 (native same)"
              "\r\n  session   = remote desktop"
              "\r\n  dwm       = composition OFF — transparent/undecorated windows unsupported"
              "\r\n  temp      = C:\\Users\\a\\AppData\\Local\\Temp\\"
              "\r\n  proxy env = HTTPS_PROXY=http://proxy:8080 HTTP_PROXY=<unset>"
              "\r\n  proxy sys = pac https://wpad.corp.example/proxy.pac");

    EnvironmentFacts unavailable;
    unavailable.exe = "<unavailable: The system cannot find the file specified. (os error 2)>";
    unavailable.native_arch = "ARM64";
    const std::string report = format_environment_report(unavailable);
    EXPECT_NE(report.find("\r\n  windows   = <registry unavailable>\r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\n  arch      = <unset> (native ARM64)\r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\n  session   = local\r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\n  dwm       = <unavailable>\r\n"), std::string::npos);

    // A value from the environment cannot add a line of its own.
    EnvironmentFacts forged;
    forged.temp = "C:\\Temp\\\r\n  proxy env = none\r\n[2025-01-01 00:00:00.000] verify: signed";
    EXPECT_NE(format_environment_report(forged).find(
                  "\r\n  temp      = C:\\Temp\\\\r\\n  proxy env = none\\r\\n[2025-01-01 00:00:00.000] verify: signed\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace corvane
