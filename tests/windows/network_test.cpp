// The network road of the real program under Wine, through benchmark mode:
// WinHTTP with the system's trust store, the manifest request, the range
// probe, the chunk workers and their retries, against the tests' update
// server with faults switched on per test.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>

#include "base/text.h"
#include "content.h"
#include "net/build_config.h"
#include "net/http_client.h"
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
        DeleteFileW(temp_.dir.file(L"report.txt").c_str());  // no report of an earlier run
        std::vector<std::wstring> args = {L"--benchmark", temp_.dir.file(L"report.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        ChildProcess setup(product_exe(), args);
        EXPECT_EQ(setup.wait(RUN_TIMEOUT_MS), 0u);
        EXPECT_FALSE(any_file_matches(temp_.dir.file(L"CorvaneBenchmark*"))) << "the scratch file was left behind";
        return {read_file(temp_.dir.file(L"report.txt")), read_file(temp_.log_path())};
    }

    Run benchmark_url(const std::string& url, int connections = 8)
    {
        return benchmark({L"--url", widen_text(url), L"--connections", std::to_wstring(connections)});
    }

    // Benchmark mode deletes its scratch file unless --keep-download names
    // where to move it.
    Run benchmark_keeping_bytes(const std::string& url, std::string& bytes)
    {
        const std::wstring kept = temp_.dir.file(L"kept.bin");
        DeleteFileW(kept.c_str());
        Run run = benchmark({L"--url", widen_text(url), L"--keep-download", kept});
        bytes = read_file(kept);
        return run;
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
    // One chunk: no idle connection splits it meanwhile.
    add_rule(server_, "path=/files/8388608.bin&range_from=0&times=2&drop_after=3145728");
    const Run run = benchmark_url(server_.url("/files/8388608.bin"));
    EXPECT_TRUE(contains(run.report, "\nbytes: 8388608\n")) << run.report;
    EXPECT_TRUE(contains(run.log, "] chunk 0-8388607 attempt failed after 3145728 bytes, not counted: "
                                  "error decoding response body\r\n"))
        << run.log;
    EXPECT_TRUE(contains(ascii_lowercase(test_server::recorded_requests(server_)), "range: bytes=3145728-8388607\r\n"));

    // Cut every 1.5 MiB, each 8 MiB chunk needs six attempts: all of them
    // move forward, so none counts and the file arrives.
    test_server::reset(server_);
    add_rule(server_, "path=/files/16777216.bin&drop_after=1572864");
    const Run flaky = benchmark_url(server_.url("/files/16777216.bin"));
    EXPECT_TRUE(contains(flaky.report, "\nbytes: 16777216\n")) << flaky.report;
    EXPECT_FALSE(contains(flaky.log, "/5 failed")) << flaky.log;
}

// Each failing chunk logs every one of its own failed attempts, and never
// "stopped: another chunk failed" for an attempt that failed by itself. A
// chunk that fails alone is the last, too small for an idle connection to
// split: every attempt names it whole.
TEST_F(ProgramNetwork, ChunkFailures)
{
    const std::string ranges_stopped = "server stopped honouring ranges (200 OK)";
    const std::vector<std::string> every_chunk = {"0-8388607", "8388608-16777215", "16777216-16999999"};
    const struct {
        const char* name;
        std::vector<std::string> rules;  // each after "path=/files/17000000.bin&"
        std::string reason;
        std::vector<std::string> chunks;  // those that fail
        int attempts;                     // each logs this many, then stops
    } cases[] = {
        {"a server error", {"range_from=16777216&status=500"},
         "server stopped honouring ranges (500 Internal Server Error)", {"16777216-16999999"}, 5},
        {"ranges stopped on one chunk", {"range_from=16777216&ignore_range=1"}, ranges_stopped, {"16777216-16999999"},
         5},
        {"ranges stopped on every chunk", {"range_from=0&times=1", "ignore_range=1"}, ranges_stopped, every_chunk, 5},
        // Under if-range with the probed etag a 200 is this server's answer
        // for the file: no retry, and no claim that the file changed.
        {"ranges stopped under the probed etag",
         {"range_from=0&times=1&etag=%22v1%22", "etag=%22v1%22&ignore_range=1"},
         ranges_stopped,
         every_chunk,
         1},
    };
    for (const auto& c : cases) {
        test_server::reset(server_);
        for (const std::string& rule : c.rules)
            add_rule(server_, "path=/files/17000000.bin&" + rule);
        const Run run = benchmark_url(server_.url("/files/17000000.bin"));
        EXPECT_EQ(run.report, "ERROR: Download failed: " + c.reason + "\n") << c.name;
        for (const std::string& chunk : c.chunks) {
            for (int attempt = 1; attempt <= c.attempts; ++attempt) {
                EXPECT_TRUE(contains(run.log, "] chunk " + chunk + " attempt " + std::to_string(attempt) +
                                                  "/5 failed: " + c.reason + "\r\n"))
                    << c.name << ": " << chunk << " " << attempt << "\n" << run.log;
            }
        }
        EXPECT_FALSE(contains(run.log, "attempt " + std::to_string(c.attempts + 1) + "/5")) << c.name;
        EXPECT_FALSE(contains(run.log, "stopped: another chunk failed")) << c.name << "\n" << run.log;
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

// The hostile servers of the native download tests, through the real
// program: each case ends in the failure it names, or in success with the
// served file's bytes, every one of them.
TEST_F(ProgramNetwork, HostileServers)
{
    // One chunk, 0-7999999, which no idle connection splits meanwhile.
    const uint64_t size = 8000000;
    const std::string file = "path=/files/8000000.bin";
    const std::string probe = file + "&range_from=0&times=1";
    const std::string first_chunk = file + "&range_from=0";
    const std::string changed = "ERROR: Download failed: the file changed on the server; try again\n";
    const std::string not_started =
        "ERROR: Download failed to start: error sending request for url (" + server_.url("/files/8000000.bin") + ")\n";
    const struct {
        const char* name;
        std::vector<std::string> rules;
        std::string report;       // empty: success
        std::string unsent = "";  // a text no request may hold
    } cases[] = {
        {"a shifted range, once", {probe, first_chunk + "&times=1&shift_range=1000"}, ""},
        {"a shifted range, always",
         {probe, first_chunk + "&shift_range=1000"},
         "ERROR: Download failed: server answered another range (bytes 1000-8000999/8000000)\n"},
        {"a longer range", {probe, first_chunk + "&times=1&long_range=1000"}, ""},
        {"surplus bytes", {probe, first_chunk + "&times=1&extra=4096"}, ""},
        {"a shorter answer", {probe, first_chunk + "&times=1&short_range=5000000"}, ""},
        {"padded headers", {file + "&pad_headers=1"}, ""},
        {"the probe answers another range",
         {probe + "&shift_range=1000"},
         "ERROR: Download failed: server answered another range (bytes 1000-1000/8000000)\n"},
        {"the same version all along", {file + "&etag=%22v1%22"}, ""},
        {"the file changes (if-range honoured)",
         {probe + "&etag=%22v1%22", file + "&etag=%22v2%22&content_offset=7"},
         changed},
        {"the file changes (if-range ignored)",
         {probe + "&etag=%22v1%22", file + "&etag=%22v2%22&content_offset=7&ignore_if_range=1"},
         changed},
        {"a padded length still counts",
         {probe + "&ignore_range=1", file + "&range=none&pad_headers=1&drop_after=1000"},
         "ERROR: Download failed: error decoding response body\n"},
        // WinHTTP hands a bare CR on inside the value: the head is refused
        // whole, and nothing of it reaches a request.
        {"a bare CR in the etag", {file + "&etag=%22a%22%0DX-Evil:%201"}, not_started, "X-Evil"},
        {"a NUL in the etag", {file + "&etag=%22a%00b%22"}, "", "if-range"},
        // A date that is not a second older than the answer proves nothing.
        {"a date in the future is no validator",
         {file + "&last_modified=Thu,%2001%20Jan%202099%2000:00:00%20GMT&date=Fri,%2018%20Dec%202026%2004:00:00%20GMT"},
         "",
         "if-range"},
    };
    for (const auto& c : cases) {
        test_server::reset(server_);
        for (const std::string& rule : c.rules)
            add_rule(server_, rule);
        std::string bytes;
        const Run run = benchmark_keeping_bytes(server_.url("/files/8000000.bin"), bytes);
        if (!c.unsent.empty()) {
            const std::string record = test_server::recorded_requests(server_);
            EXPECT_EQ(record.find(c.unsent), std::string::npos) << c.name << "\n" << record;
        }
        if (!c.report.empty()) {
            EXPECT_EQ(run.report, c.report) << c.name;
            continue;
        }
        EXPECT_TRUE(contains(run.report, "\nbytes: 8000000\n")) << c.name << ": " << run.report;
        ASSERT_EQ(bytes.size(), size) << c.name;
        EXPECT_EQ(test_content::first_wrong_byte(bytes), std::nullopt) << c.name;
    }
}

// Two benchmarks in one temporary folder at once: each has its own scratch
// file, so neither disturbs the other's bytes.
TEST_F(ProgramNetwork, TwoBenchmarksAtOnceKeepTheirOwnBytes)
{
    const uint64_t size = 10000000;
    const std::string url = server_.url("/files/10000000.bin");
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (const wchar_t* name : {L"1", L"2"}) {
        DeleteFileW(temp_.dir.file(std::wstring(L"kept") + name).c_str());
        runs.push_back(std::make_unique<ChildProcess>(
            product_exe(), std::vector<std::wstring>{L"--benchmark", temp_.dir.file(std::wstring(L"report") + name),
                                                     L"--url", widen_text(url), L"--keep-download",
                                                     temp_.dir.file(std::wstring(L"kept") + name)}));
    }
    for (auto& run : runs)
        EXPECT_EQ(run->wait(RUN_TIMEOUT_MS), 0u);
    for (const wchar_t* name : {L"1", L"2"}) {
        const std::string report = read_file(temp_.dir.file(std::wstring(L"report") + name));
        EXPECT_TRUE(contains(report, "\nbytes: 10000000\n")) << report;
        const std::string bytes = read_file(temp_.dir.file(std::wstring(L"kept") + name));
        ASSERT_EQ(bytes.size(), size);
        EXPECT_EQ(test_content::first_wrong_byte(bytes), std::nullopt) << "run " << name[0] - L'0';
    }
    EXPECT_FALSE(any_file_matches(temp_.dir.file(L"CorvaneBenchmark*")));
}

// Servers that send their answer a little at a time: the manifest request
// ends at its overall limit of 15 s, and its body may not grow without end.
TEST_F(ProgramNetwork, TricklingUpdateServerRunsIntoTheLimits)
{
    const std::string endpoint(VERSION_ENDPOINT);
    const std::string unreachable = "ERROR: Could not reach the update server: error sending request for url (" +
                                    endpoint + ")\n";
    const std::string unexpected = "ERROR: The update server returned an unexpected response: ";
    // The log names the limit a request ran into.
    const std::string head_limit = "] request failed: timed out after 15 s waiting for the response head\r\n";
    const std::string body_limit = "] request failed: timed out after 15 s waiting for the body\r\n";
    const struct {
        const char* name;
        std::string rule;
        std::string report;
        bool runs_into_the_limit;
        std::string logged = "";
    } cases[] = {
        {"a body one byte per 0.5 s", "rate=2", unexpected + "error decoding response body\n", true, body_limit},
        {"a body one byte per second", "rate=1", unexpected + "error decoding response body\n", true, body_limit},
        {"a head one byte per 0.4 s", "trickle_head=400", unreachable, true, head_limit},
        {"header lines without end", "many_headers=200000", unreachable, true, head_limit},
        {"an endpoint that never answers", "stall_head=0", unreachable, true, head_limit},
        {"an endless body", "endless=1", unexpected + "the body is larger than 1048576 bytes\n", false},
    };
    for (const auto& c : cases) {
        test_server::reset(server_);
        add_rule(server_, "path=/api/desktop/version&" + c.rule);
        const auto started = std::chrono::steady_clock::now();
        const Run run = benchmark({});
        EXPECT_EQ(run.report, c.report) << c.name;
        EXPECT_TRUE(contains(run.log, c.logged)) << c.name << "\n" << run.log;
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_LT(waited, std::chrono::seconds(c.runs_into_the_limit ? 15 + 8 : 10)) << c.name;
        if (c.runs_into_the_limit) {
            EXPECT_GE(waited, std::chrono::seconds(14)) << c.name;
        }
    }
}

TEST_F(ProgramNetwork, ProxyFromTheEnvironment)
{
    const std::string url = server_.url("/files/10.bin");
    {
        ScopedEnvironment proxy({{L"HTTPS_PROXY", L"http://127.0.0.1:9"}});  // nothing listens there
        EXPECT_EQ(benchmark_url(url).report,
                  "ERROR: Download failed to start: error sending request for url (" + url + ")\n");
    }
    // A proxy setting that cannot carry the request fails it; it is never bypassed.
    for (const wchar_t* unusable : {L"socks5://127.0.0.1:1080", L"http://"}) {
        ScopedEnvironment proxy({{L"HTTPS_PROXY", unusable}});
        EXPECT_EQ(benchmark_url(url).report,
                  "ERROR: Download failed to start: error sending request for url (" + url + ")\n");
    }
    ScopedEnvironment excluded({{L"HTTPS_PROXY", L"http://127.0.0.1:9"}, {L"NO_PROXY", L"localhost"}});
    EXPECT_TRUE(contains(benchmark_url(url).report, "\nbytes: 10\n"));
}

// A read given up at the read limit keeps what arrived before it, and the
// retry asks from the first byte not received. With a stall after every
// megabyte, each attempt brings exactly one: none counts, and the file
// arrives. The log says which limit each stalled read ran into.
TEST_F(ProgramNetwork, BytesBeforeAStallAreKept)
{
    ScopedEnvironment short_limit({{L"CORVANE_TEST_READ_LIMIT_MS", L"2000"}});
    const struct {
        const char* name;
        uint64_t size;  // one chunk
        std::string stall;
        std::vector<std::string> resumed;  // the ranges the retries ask for
        std::string attempt;               // how the log counts a stalled attempt
    } cases[] = {
        {"a stall after 70,000 bytes", 85624, "range_from=0&times=1&stall_after=70000&stall_ms=60000",
         {"range: bytes=70000-85623\r\n"}, "] chunk 0-85623 attempt 1/5 failed: error decoding response body\r\n"},
        {"a stall after every megabyte",
         3500000,
         "stall_after=1048576&stall_ms=60000",
         {"range: bytes=1048576-3499999\r\n", "range: bytes=2097152-3499999\r\n",
          "range: bytes=3145728-3499999\r\n"},
         "] chunk 0-3499999 attempt failed after 1048576 bytes, not counted: error decoding response body\r\n"},
    };
    for (const auto& c : cases) {
        test_server::reset(server_);
        const std::string file = "path=/files/" + std::to_string(c.size) + ".bin";
        add_rule(server_, file + "&range_from=0&times=1");  // the probe, untouched
        add_rule(server_, file + "&" + c.stall);
        std::string bytes;
        const Run run = benchmark_keeping_bytes(server_.url("/files/" + std::to_string(c.size) + ".bin"), bytes);
        EXPECT_TRUE(contains(run.report, "\nbytes: " + std::to_string(c.size) + "\n")) << c.name << run.report;
        ASSERT_EQ(bytes.size(), c.size) << c.name;
        EXPECT_EQ(test_content::first_wrong_byte(bytes), std::nullopt) << c.name;
        const std::string record = ascii_lowercase(test_server::recorded_requests(server_));
        for (const std::string& range : c.resumed)
            EXPECT_TRUE(contains(record, range)) << c.name << ": " << range << record;
        EXPECT_TRUE(contains(run.log, "] request failed: timed out after 2 s waiting for the body\r\n")) << run.log;
        EXPECT_TRUE(contains(run.log, c.attempt)) << c.name << "\n" << run.log;
    }
}

// A chunk served slowly: once the other chunk is in, its connection takes
// the second half of what the slow one has left, and the bytes arrive whole.
TEST_F(ProgramNetwork, ASlowChunksRestIsFetchedByAnotherConnection)
{
    add_rule(server_, "path=/files/16777216.bin&range_from=8388608&times=1&rate=2097152");
    std::string bytes;
    const Run run = benchmark_keeping_bytes(server_.url("/files/16777216.bin"), bytes);
    EXPECT_TRUE(contains(run.report, "\nbytes: 16777216\n")) << run.report;
    ASSERT_EQ(bytes.size(), 16777216u);
    EXPECT_EQ(test_content::first_wrong_byte(bytes), std::nullopt);
    std::smatch split;
    ASSERT_TRUE(std::regex_search(run.log, split, std::regex("\\] chunk 8388608-16777215 split at (\\d+): "
                                                              "\\1-16777215 to another connection\r\n")))
        << run.log;
    EXPECT_TRUE(contains(ascii_lowercase(test_server::recorded_requests(server_)),
                         "range: bytes=" + split[1].str() + "-16777215\r\n"));
}

// --keep-download puts the download where the user says, and never over a
// file: an existing one is refused before anything is fetched, and a failed
// download keeps nothing.
TEST_F(ProgramNetwork, KeepDownloadNeverReplacesAFile)
{
    const std::wstring thesis = temp_.dir.file(L"thesis.docx");
    write_file(thesis, "four years of work");
    const Run refused = benchmark({L"--url", file_url(100000), L"--keep-download", thesis});
    EXPECT_EQ(refused.report, "ERROR: --keep-download: " + narrow_text(thesis) + " exists; not replaced\n");
    EXPECT_EQ(read_file(thesis), "four years of work");
    EXPECT_EQ(test_server::recorded_requests(server_), "");

    const std::wstring notes = temp_.dir.file(L"notes.txt");
    add_rule(server_, "path=/files/100000.bin&range_from=0&times=1&ignore_range=1");
    add_rule(server_, "path=/files/100000.bin&range=none&drop_after=1000");
    const Run failed = benchmark({L"--url", file_url(100000), L"--keep-download", notes});
    EXPECT_EQ(failed.report, "ERROR: Download failed: error decoding response body\n");
    EXPECT_FALSE(file_exists(notes));
}

// WinHTTP would send a value with a line break as header lines of its own:
// the transport refuses the request instead.
TEST_F(ProgramNetwork, HeaderValuesThatWouldEndTheirLineAreNeverSent)
{
    const Result<HttpClient> client = HttpClient::build();
    ASSERT_TRUE(client.ok());
    const std::string url = server_.url("/files/10.bin");
    for (const std::string& value : {std::string("\"a\"\r\nX-Evil: 1"), std::string("\"a\"\rX-Evil: 1")}) {
        const Result<HttpResponse> sent = client.value().send({url, {{"if-range", value}}, std::nullopt});
        EXPECT_EQ(sent.ok() ? std::string("sent") : sent.message(), "error sending request for url (" + url + ")");
    }
    EXPECT_EQ(test_server::recorded_requests(server_), "");
    const std::string refused =
        "] request failed: the request header if-range holds a line break or a NUL byte; the request was not sent\r\n";
    const std::string log = read_file(temp_.log_path());
    EXPECT_TRUE(contains(log, refused)) << log;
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
