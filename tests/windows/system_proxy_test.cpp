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

struct ProxiedRun {
    std::string report;
    std::string log;
    std::string proxy_record;  // what the tests' proxy recorded meanwhile
};

// The real program in benchmark mode over one connection (the probe, then
// the plain request) with these system proxy settings and variables.
ProxiedRun run_with_settings(const std::vector<uint8_t>& settings,
                             std::initializer_list<ScopedEnvironment::Change> variables, const std::string& url)
{
    RegistryFixture connections(HKEY_CURRENT_USER, CONNECTIONS_KEY);
    connections.set(L"DefaultConnectionSettings", REG_BINARY, settings);
    ScopedEnvironment environment(variables);
    ScratchTemp temp;
    const std::string record_before = read_proxy_record();
    ChildProcess setup(product_exe(), {L"--benchmark", temp.dir.file(L"report.txt"), L"--url", widen_text(url),
                                       L"--connections", L"1"});
    EXPECT_EQ(setup.wait(RUN_TIMEOUT_MS), 0u);
    return {read_file(temp.dir.file(L"report.txt")), read_file(temp.log_path()),
            read_proxy_record().substr(record_before.size())};
}

class SystemProxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(server_.port, 0) << "the update_server fixture is not running";
        test_server::reset(server_);
        // The server's folder of files; the first test that serves one makes it.
        CreateDirectoryW(static_dir_.c_str(), nullptr);
    }

    const test_server::TestServer server_ = test_server::find_test_server();
    const std::wstring static_dir_ = widen_text(server_.dir) + L"\\static";
    // An address, not localhost: the proxy listens on IPv4 only.
    const std::string proxy_ = "127.0.0.1:" + std::to_string(proxy_port());
    const std::string url_ = server_.url("/files/10.bin");
    const std::string tunnel_ = "CONNECT localhost:" + std::to_string(server_.port) + " HTTP/1.1";
};

TEST_F(SystemProxy, SettingsOfTheCurrentUser)
{
    const std::wstring pac_file = static_dir_ + L"\\system-proxy.pac";
    write_file(pac_file, "function FindProxyForURL(url, host) { return \"PROXY " + proxy_ + "\"; }\n");
    const std::string pac_url = server_.url("/static/system-proxy.pac");
    const std::string downloaded = "\nbytes: 10\n";
    const std::string not_sent = "ERROR: Download failed to start: error sending request for url (" + url_ + ")\n";
    // The proxy's port stands for a SOCKS proxy: a request spoken to it in HTTP would show as a tunnel.
    const std::string socks_refused = "ERROR: Download failed to start: The system proxy " + proxy_ +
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
        {"fixed proxy", PROXY_FIXED, proxy_, "", "", std::nullopt, std::nullopt, proxy_, downloaded, true},
        {"per-scheme list", PROXY_FIXED, "http=localhost:9;https=" + proxy_, "", "", std::nullopt, std::nullopt, proxy_,
         downloaded, true},
        {"host in the bypass list", PROXY_FIXED, proxy_, "*.example;localhost", "", std::nullopt, std::nullopt, proxy_,
         downloaded, false},
        {"NO_PROXY keeps its meaning", PROXY_FIXED, proxy_, "", "", std::nullopt, L"localhost", proxy_, downloaded,
         false},
        // The variable wins: nothing listens on its port.
        {"HTTPS_PROXY first", PROXY_FIXED, proxy_, "", "", L"http://127.0.0.1:9", std::nullopt, proxy_, not_sent,
         false},
        {"PAC script", PROXY_PAC_SCRIPT, "", "", pac_url, std::nullopt, std::nullopt, "pac " + pac_url, downloaded,
         true},
        {"a socks entry", PROXY_FIXED, "socks=" + proxy_, "", "", std::nullopt, std::nullopt, "socks://" + proxy_,
         socks_refused, false},
        {"a socks address for https", PROXY_FIXED, "https=socks://" + proxy_, "", "", std::nullopt, std::nullopt,
         "socks://" + proxy_, socks_refused, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Names of the environment are case-insensitive on Windows: one each.
        const ProxiedRun run = run_with_settings(
            connection_settings(c.flags, c.proxy, c.bypass, c.pac_url),
            {{L"HTTPS_PROXY", c.https_proxy}, {L"ALL_PROXY", std::nullopt}, {L"NO_PROXY", c.no_proxy}}, url_);
        EXPECT_EQ(report_item(run.log, "proxy sys"), c.report_line) << run.log;
        EXPECT_NE(run.report.find(c.outcome), std::string::npos) << run.report << run.log;
        EXPECT_EQ(run.proxy_record.find(tunnel_) != std::string::npos, c.tunnelled) << run.proxy_record;
    }
    DeleteFileW(pac_file.c_str());
}

// A PAC script whose host trickles it or never answers, or that never ends,
// holds the setup no longer than the connect and read limits together (1 s
// and 2 s here): then the fixed settings apply, else a direct connection,
// and the lookup is not waited for again in the run. A script that returns
// a number crashes Wine's script host, which runs in the calling process:
// that one is left out.
TEST_F(SystemProxy, ScriptLookupsAreBounded)
{
    const std::string script = "function FindProxyForURL(url, host) { return \"PROXY " + proxy_ + "\"; }\n";
    write_file(static_dir_ + L"\\trickled.pac", script);
    write_file(static_dir_ + L"\\silent.pac", script);
    write_file(static_dir_ + L"\\endless.pac", "function FindProxyForURL(url, host) { for (;;) {} }\n");
    test_server::add_rule(server_, "path=/static/trickled.pac&rate=1");
    test_server::add_rule(server_, "path=/static/silent.pac&stall_head=0");
    ScopedEnvironment limits({{L"CORVANE_TEST_CONNECT_LIMIT_MS", L"1000"}, {L"CORVANE_TEST_READ_LIMIT_MS", L"2000"}});
    const std::regex gave_up("\\] proxy sys: script lookup gave up after 3(\\.\\d)? s: timed out\\r\\n");

    const struct {
        const char* script;
        uint32_t flags;
        std::string fixed_proxy;  // the fallback, when set
    } cases[] = {
        {"trickled.pac", PROXY_PAC_SCRIPT | PROXY_FIXED, proxy_},
        {"silent.pac", PROXY_PAC_SCRIPT, ""},
        {"endless.pac", PROXY_PAC_SCRIPT, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The probe and the plain request: two lookups, were the first not remembered.
        const ProxiedRun run =
            run_with_settings(connection_settings(c.flags, c.fixed_proxy, "", server_.url("/static/") + c.script),
                              {{L"HTTPS_PROXY", std::nullopt}, {L"ALL_PROXY", std::nullopt}}, url_);
        EXPECT_NE(run.report.find("\nbytes: 10\n"), std::string::npos) << run.report << run.log;
        EXPECT_EQ(std::distance(std::sregex_iterator(run.log.begin(), run.log.end(), gave_up), std::sregex_iterator()),
                  1)
            << run.log;
        EXPECT_EQ(run.proxy_record.find(tunnel_) != std::string::npos, !c.fixed_proxy.empty()) << run.proxy_record;
    }
    for (const wchar_t* name : {L"trickled.pac", L"silent.pac", L"endless.pac"})
        DeleteFileW((static_dir_ + L"\\" + name).c_str());
}

}  // namespace
}  // namespace corvane::testing
