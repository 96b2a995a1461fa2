// The network road of the real program under Wine, through benchmark mode:
// WinHTTP with the system's trust store, the manifest request, the range
// probe, the chunk workers and their retries, against the tests' update
// server with faults switched on per test.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "base/text.h"
#include "main/build_config.h"
#include "server_control.h"
#include "support.h"

namespace corvane::testing {
namespace {

using test_server::add_rule;

constexpr DWORD RUN_TIMEOUT_MS = 120000;

class ProgramNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = test_server::find_test_server();
        ASSERT_NE(server_.port, 0) << "the update_server fixture is not running";
        test_server::reset(server_);
    }

    struct Run {
        std::string report;
        std::string log;
    };

    // Runs the setup in benchmark mode with these extra arguments.
    Run benchmark(const std::vector<std::wstring>& extra)
    {
        std::vector<std::wstring> args = {L"--benchmark", temp_.dir.file(L"report.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        ChildProcess setup(product_exe(), args);
        EXPECT_EQ(setup.wait(RUN_TIMEOUT_MS), 0u);
        EXPECT_FALSE(file_exists(temp_.dir.file(L"CorvaneBenchmark.bin"))) << "the scratch file was left behind";
        return {read_file(temp_.dir.file(L"report.txt")), read_file(temp_.log_path())};
    }

    Run benchmark_url(const std::string& url, int connections = 8)
    {
        return benchmark({L"--url", widen_text(url), L"--connections", std::to_wstring(connections)});
    }

    std::wstring file_url(uint64_t size) { return widen_text(server_.url("/files/" + std::to_string(size) + ".bin")); }

    ScratchTemp temp_;
    test_server::TestServer server_;
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(ProgramNetwork, BenchmarkReportOfARangedDownload)
{
    const std::string url = server_.url("/files/20000005.bin");
    const Run run = benchmark_url(url);
    const std::regex report("url: " + url +
                            "\nconnections: 8\nmanifest_ms: \\d+\nbytes: 20000005\nseconds: \\d+\\.\\d\\d\n"
                            "speed_mb_s: \\d+\\.\\d\\d\n");
    EXPECT_TRUE(std::regex_match(run.report, report)) << run.report;
    EXPECT_TRUE(contains(run.log, "] phase -> Downloading\r\n"));
    EXPECT_TRUE(contains(run.log, "] range probe -> 206 Partial Content\r\n"));
    EXPECT_TRUE(contains(run.log, "] ranged download: 20000005 bytes over 8 connections\r\n"));
    EXPECT_FALSE(contains(run.log, "] manifest "));  // --url skips the update server

    // Header names compare without regard to case.
    const std::string record = ascii_lowercase(test_server::recorded_requests(server_));
    EXPECT_TRUE(contains(record, "range: bytes=0-0\r\n"));
    EXPECT_TRUE(contains(record, "range: bytes=16777216-20000004\r\n"));
    EXPECT_TRUE(contains(record, "user-agent: corvaneonlinesetup/0.1.0\r\n"));
    EXPECT_TRUE(contains(record, "accept: */*\r\n"));
}

TEST_F(ProgramNetwork, InstallerAddressFromTheUpdateServer)
{
    const std::string installer = server_.url("/files/3000.bin");
    test_server::control(server_, "/_control/manifest?url=" + installer);
    const Run run = benchmark({L"--connections", L"1"});
    EXPECT_TRUE(run.report.starts_with("url: " + installer + "\nconnections: 1\n")) << run.report;
    EXPECT_TRUE(contains(run.report, "\nbytes: 3000\n")) << run.report;
    EXPECT_TRUE(contains(run.log, "] manifest " + std::string(VERSION_ENDPOINT) + " -> 200 OK\r\n")) << run.log;
    EXPECT_TRUE(contains(run.log, "] single-stream download (no usable range support, or one connection)\r\n"));
}

TEST_F(ProgramNetwork, UpdateServerFailures)
{
    const std::string endpoint(VERSION_ENDPOINT);
    const struct {
        const char* name;
        std::string setup;
        std::string report;
    } cases[] = {
        {"redirect to http", "/_control/rule?path=/api/desktop/version&redirect=1&redirect_scheme=http",
         "ERROR: Could not reach the update server: error following redirect for url (" + endpoint + ")\n"},
        {"ten redirects", "/_control/rule?path=/api/desktop/version&redirect=10&redirect_scheme=https",
         "ERROR: Could not reach the update server: error following redirect for url (" + endpoint + "?hop=9)\n"},
        {"not https", "/_control/manifest?url=http://localhost/x.exe",
         "ERROR: The update server returned an installer address that is not https (http://localhost/x.exe). "
         "Refusing to download it.\n"},
        {"server error", "/_control/manifest?body=down&status=503",
         "ERROR: The update server returned an unexpected status (503 Service Unavailable).\n"},
        {"missing installer", "", "ERROR: Download failed: server returned 404 Not Found.\n"},
    };
    for (const auto& c : cases) {
        test_server::reset(server_);
        if (!c.setup.empty())
            test_server::control(server_, c.setup);
        EXPECT_EQ(benchmark({}).report, c.report) << c.name;
    }

    // Nine redirects in a row are followed.
    test_server::reset(server_);
    test_server::control(server_, "/_control/rule?path=/api/desktop/version&redirect=9&redirect_scheme=https");
    test_server::control(server_, "/_control/manifest?url=" + server_.url("/files/10.bin"));
    EXPECT_TRUE(contains(benchmark({}).report, "\nbytes: 10\n"));
}

TEST_F(ProgramNetwork, CertificatesTheSystemDoesNotTrustAreRefused)
{
    const test_server::TestServer untrusted = test_server::find_test_server(CORVANE_UNTRUSTED_SERVER_DIR);
    ASSERT_NE(untrusted.port, 0);
    const std::string foreign = untrusted.url("/files/10.bin");
    // The certificate names localhost, not the address used here.
    const std::string other_name = "https://127.0.0.1:" + std::to_string(server_.port) + "/files/10.bin";
    // The user reads only that the request failed; the log says why, once
    // per failed request (each of the 8 connections tries 3 times).
    const struct {
        std::string url;
        std::string cause;
    } cases[] = {
        {foreign, "request failed: 12157 ERROR_WINHTTP_SECURE_CHANNEL_ERROR"},
        {other_name, "request failed: 12157 ERROR_WINHTTP_SECURE_CHANNEL_ERROR"},
    };
    for (const auto& c : cases) {
        const Run run = benchmark_url(c.url);
        EXPECT_EQ(run.report, "ERROR: Download failed to start: error sending request for url (" + c.url + ")\n");
        EXPECT_TRUE(contains(run.log, "] " + c.cause + "\r\n")) << run.log;
    }
}

TEST_F(ProgramNetwork, ChunkCutShortIsResumedWhereItStopped)
{
    add_rule(server_, "path=/files/20000000.bin&range_from=0&times=2&drop_after=3145728");
    const Run run = benchmark_url(server_.url("/files/20000000.bin"));
    EXPECT_TRUE(contains(run.report, "\nbytes: 20000000\n")) << run.report;
    EXPECT_TRUE(contains(run.log, "] chunk 0-8388607 attempt 1/5 failed: error decoding response body\r\n"))
        << run.log;
    EXPECT_TRUE(contains(ascii_lowercase(test_server::recorded_requests(server_)), "range: bytes=3145728-8388607\r\n"));
}

TEST_F(ProgramNetwork, ChunkFailures)
{
    const struct {
        std::string rule;
        std::string reason;
    } cases[] = {
        {"range_from=8388608&status=500", "server stopped honouring ranges (500 Internal Server Error)"},
        {"range_from=8388608&ignore_range=1", "server stopped honouring ranges (200 OK)"},
    };
    for (const auto& c : cases) {
        test_server::reset(server_);
        add_rule(server_, "path=/files/10000000.bin&" + c.rule);
        const Run run = benchmark_url(server_.url("/files/10000000.bin"));
        EXPECT_EQ(run.report, "ERROR: Download failed: " + c.reason + "\n");
        for (int attempt = 1; attempt <= 5; ++attempt) {
            EXPECT_TRUE(contains(run.log, "] chunk 8388608-9999999 attempt " + std::to_string(attempt) +
                                              "/5 failed: " + c.reason + "\r\n"))
                << attempt << "\n" << run.log;
        }
    }
}

TEST_F(ProgramNetwork, SingleStream)
{
    // No ranges: the whole file in one request.
    add_rule(server_, "path=/files/5000000.bin&range_from=0&ignore_range=1");
    Run run = benchmark_url(server_.url("/files/5000000.bin"));
    EXPECT_TRUE(contains(run.report, "\nbytes: 5000000\n")) << run.report;
    EXPECT_TRUE(contains(run.log, "] range probe -> 200 OK\r\n"));

    // A body cut short: WinHTTP reports no error, the program counts the bytes itself.
    test_server::reset(server_);
    add_rule(server_, "path=/files/5000.bin&range_from=0&ignore_range=1");
    add_rule(server_, "path=/files/5000.bin&range=none&drop_after=1000");
    run = benchmark_url(server_.url("/files/5000.bin"));
    EXPECT_EQ(run.report, "ERROR: Download failed: error decoding response body\n");
}

TEST_F(ProgramNetwork, ProxyFromTheEnvironment)
{
    const std::string url = server_.url("/files/10.bin");
    {
        ScopedEnvironment proxy({{L"HTTPS_PROXY", L"http://127.0.0.1:9"}});  // nothing listens there
        EXPECT_EQ(benchmark_url(url).report,
                  "ERROR: Download failed to start: error sending request for url (" + url + ")\n");
    }
    ScopedEnvironment excluded({{L"HTTPS_PROXY", L"http://127.0.0.1:9"}, {L"NO_PROXY", L"localhost"}});
    EXPECT_TRUE(contains(benchmark_url(url).report, "\nbytes: 10\n"));
}

TEST_F(ProgramNetwork, ReportIntoAMissingFolderIsGivenUp)
{
    ChildProcess setup(product_exe(), {L"--benchmark", temp_.dir.file(L"no-such-folder\\report.txt"), L"--url",
                                       widen_text(server_.url("/files/10.bin"))});
    EXPECT_EQ(setup.wait(RUN_TIMEOUT_MS), 0u);
    EXPECT_FALSE(file_exists(temp_.dir.file(L"no-such-folder")));
}

TEST_F(ProgramNetwork, SilentServerFailsAfterTheReadLimit)
{
    add_rule(server_, "path=/files/10.bin&stall_head=0");
    const std::string url = server_.url("/files/10.bin");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(benchmark_url(url).report,
              "ERROR: Download failed to start: error sending request for url (" + url + ")\n");
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::seconds(29));
    EXPECT_LT(waited, std::chrono::seconds(60));
}

}  // namespace
}  // namespace corvane::testing
