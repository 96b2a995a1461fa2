// The system's own proxy settings under Wine, through the real program in
// benchmark mode: the current user's Internet settings are written into the
// prefix's registry (WinHTTP reads them from there), the tests' proxy
// (scripts/test-proxy.sh) records every tunnel it makes, and a PAC script is
// served by the tests' update server.
#include <gtest/gtest.h>

#include <regex>

#include "server_control.h"
#include "support.h"

namespace corvane::testing {
namespace {

constexpr DWORD RUN_TIMEOUT_MS = 120000;

std::string read_proxy_record()
{
    return read_file(widen_text(CORVANE_TEST_PROXY_DIR "/record"));
}

uint16_t proxy_port()
{
    return static_cast<uint16_t>(std::stoi(read_file(widen_text(CORVANE_TEST_PROXY_DIR "/port"))));
}

TEST(SystemProxy, SettingsOfTheCurrentUser)
{
    const test_server::TestServer server = test_server::find_test_server();
    ASSERT_NE(server.port, 0) << "the update_server fixture is not running";
    test_server::reset(server);
    // The server's folder of files; the first test that serves one makes it.
    const std::wstring static_dir = widen_text(server.dir) + L"\\static";
    CreateDirectoryW(static_dir.c_str(), nullptr);
    const std::wstring pac_file = static_dir + L"\\system-proxy.pac";
    // An address, not localhost: the proxy listens on IPv4 only.
    const std::string proxy = "127.0.0.1:" + std::to_string(proxy_port());
    write_file(pac_file, "function FindProxyForURL(url, host) { return \"PROXY " + proxy + "\"; }\n");
    const std::string pac_url = server.url("/static/system-proxy.pac");
    const std::string url = server.url("/files/10.bin");
    const std::string tunnel = "CONNECT localhost:" + std::to_string(server.port) + " HTTP/1.1";
    const std::string downloaded = "\nbytes: 10\n";
    const std::string not_sent = "ERROR: Download failed to start: error sending request for url (" + url + ")\n";
    // The proxy's port stands for a SOCKS proxy: a request spoken to it in HTTP would show as a tunnel.
    const std::string socks_refused = "ERROR: Download failed to start: The system proxy " + proxy +
                                      " uses socks, which this setup does not support\n";

    const struct {
        const char* name;
        uint32_t flags;
        std::string proxy, bypass, pac_url;
        std::optional<std::wstring> https_proxy, no_proxy;
        std::string report_line;  // the environment report's "proxy sys"
        std::string outcome;      // a part of the benchmark report
        bool tunnelled;
    } cases[] = {
        {"direct", PROXY_DIRECT, "", "", "", std::nullopt, std::nullopt, "none", downloaded, false},
        {"fixed proxy", PROXY_FIXED, proxy, "", "", std::nullopt, std::nullopt, proxy, downloaded, true},
        {"per-scheme list", PROXY_FIXED, "http=localhost:9;https=" + proxy, "", "", std::nullopt, std::nullopt, proxy,
         downloaded, true},
        {"host in the bypass list", PROXY_FIXED, proxy, "*.example;localhost", "", std::nullopt, std::nullopt, proxy,
         downloaded, false},
        {"NO_PROXY keeps its meaning", PROXY_FIXED, proxy, "", "", std::nullopt, L"localhost", proxy, downloaded,
         false},
        // The variable wins: nothing listens on its port.
        {"HTTPS_PROXY first", PROXY_FIXED, proxy, "", "", L"http://127.0.0.1:9", std::nullopt, proxy, not_sent,
         false},
        {"PAC script", PROXY_PAC_SCRIPT, "", "", pac_url, std::nullopt, std::nullopt, "pac " + pac_url, downloaded, true},
        {"a socks entry", PROXY_FIXED, "socks=" + proxy, "", "", std::nullopt, std::nullopt, "socks://" + proxy,
         socks_refused, false},
        {"a socks address for https", PROXY_FIXED, "https=socks://" + proxy, "", "", std::nullopt, std::nullopt,
         "socks://" + proxy, socks_refused, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryFixture settings(HKEY_CURRENT_USER, CONNECTIONS_KEY);
        settings.set(L"DefaultConnectionSettings", REG_BINARY,
                     connection_settings(c.flags, c.proxy, c.bypass, c.pac_url));
        // Names of the environment are case-insensitive on Windows: one each.
        ScopedEnvironment environment(
            {{L"HTTPS_PROXY", c.https_proxy}, {L"ALL_PROXY", std::nullopt}, {L"NO_PROXY", c.no_proxy}});
        ScratchTemp temp;
        const std::string record_before = read_proxy_record();

        ChildProcess setup(product_exe(), {L"--benchmark", temp.dir.file(L"report.txt"), L"--url", widen_text(url),
                                           L"--connections", L"1"});
        EXPECT_EQ(setup.wait(RUN_TIMEOUT_MS), 0u);
        const std::string report = read_file(temp.dir.file(L"report.txt"));
        const std::string log = read_file(temp.log_path());
        EXPECT_EQ(report_item(log, "proxy sys"), c.report_line) << log;
        EXPECT_NE(report.find(c.outcome), std::string::npos) << report << log;
        const std::string record = read_proxy_record().substr(record_before.size());
        EXPECT_EQ(record.find(tunnel) != std::string::npos, c.tunnelled) << record;
    }
    DeleteFileW(pac_file.c_str());
}

// A PAC script whose host trickles it or never answers, or that never ends,
// holds the setup no longer than the connect and read limits together (1 s
// and 2 s here): then the fixed settings apply, else a direct connection,
// and the lookup is not waited for again in the run. A script that returns
// a number crashes Wine's script host, which runs in the calling process:
// that one is left out.
TEST(SystemProxy, ScriptLookupsAreBounded)
{
    const test_server::TestServer server = test_server::find_test_server();
    ASSERT_NE(server.port, 0) << "the update_server fixture is not running";
    test_server::reset(server);
    const std::wstring static_dir = widen_text(server.dir) + L"\\static";
    CreateDirectoryW(static_dir.c_str(), nullptr);
    const std::string proxy = "127.0.0.1:" + std::to_string(proxy_port());
    const std::string script = "function FindProxyForURL(url, host) { return \"PROXY " + proxy + "\"; }\n";
    write_file(static_dir + L"\\trickled.pac", script);
    write_file(static_dir + L"\\silent.pac", script);
    write_file(static_dir + L"\\endless.pac", "function FindProxyForURL(url, host) { for (;;) {} }\n");
    test_server::add_rule(server, "path=/static/trickled.pac&rate=1");
    test_server::add_rule(server, "path=/static/silent.pac&stall_head=0");
    ScopedEnvironment limits({{L"CORVANE_TEST_CONNECT_LIMIT_MS", L"1000"}, {L"CORVANE_TEST_READ_LIMIT_MS", L"2000"}});
    const std::string url = server.url("/files/10.bin");
    const std::string tunnel = "CONNECT localhost:" + std::to_string(server.port) + " HTTP/1.1";
    const std::regex gave_up("\\] proxy sys: script lookup gave up after 3(\\.\\d)? s: timed out\\r\\n");

    const struct {
        const char* script;
        uint32_t flags;
        std::string fixed_proxy;  // the fallback, when set
    } cases[] = {
        {"trickled.pac", PROXY_PAC_SCRIPT | PROXY_FIXED, proxy},
        {"silent.pac", PROXY_PAC_SCRIPT, ""},
        {"endless.pac", PROXY_PAC_SCRIPT, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        RegistryFixture settings(HKEY_CURRENT_USER, CONNECTIONS_KEY);
        settings.set(L"DefaultConnectionSettings", REG_BINARY,
                     connection_settings(c.flags, c.fixed_proxy, "", server.url("/static/") + c.script));
        ScopedEnvironment environment({{L"HTTPS_PROXY", std::nullopt}, {L"ALL_PROXY", std::nullopt}});
        ScratchTemp temp;
        const std::string record_before = read_proxy_record();

        // One connection: the probe and the plain request, two lookups if the first were not remembered.
        ChildProcess setup(product_exe(), {L"--benchmark", temp.dir.file(L"report.txt"), L"--url", widen_text(url),
                                           L"--connections", L"1"});
        EXPECT_EQ(setup.wait(RUN_TIMEOUT_MS), 0u);
        const std::string report = read_file(temp.dir.file(L"report.txt"));
        const std::string log = read_file(temp.log_path());
        EXPECT_NE(report.find("\nbytes: 10\n"), std::string::npos) << report << log;
        EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), gave_up), std::sregex_iterator()), 1)
            << log;
        const std::string record = read_proxy_record().substr(record_before.size());
        EXPECT_EQ(record.find(tunnel) != std::string::npos, !c.fixed_proxy.empty()) << record;
    }
    for (const wchar_t* name : {L"trickled.pac", L"silent.pac", L"endless.pac"})
        DeleteFileW((static_dir + L"\\" + name).c_str());
}

}  // namespace
}  // namespace corvane::testing
