// The HTTP client, the manifest request and the download engine against the
// test update server, with faults switched on per test. Run under
// AddressSanitizer and ThreadSanitizer: the download's connections share the
// file, the counters and the cancel request.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "content.h"
#include "net/download.h"
#include "net/manifest.h"
#include "pipeline/setup_state.h"
#include "platform/header_fields.h"
#include "server_control.h"
#include "test_support.h"

namespace corvane {
namespace {

using test_server::add_rule;
using test_server::TestServer;

class Network : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = test_server::find_test_server();
        ASSERT_NE(server_.port, 0) << "the update_server fixture is not running";
        test_server::reset(server_);
        HttpSettings settings = test_server::trusting_settings(server_);
        settings.read_timeout = std::chrono::milliseconds(1500);  // the product waits 30 s
        client_ = HttpClient::build(settings).value();
    }

    std::string requests() { return test_server::recorded_requests(server_); }

    // Downloads /files/{size}.bin into the scratch folder.
    Result<Downloaded> download(uint64_t size, uint64_t connections)
    {
        return download_installer(client_, server_.url("/files/" + std::to_string(size) + ".bin"), {file_},
                                  download_progress(*state_), connections);
    }

    // The downloaded file holds exactly the served bytes.
    void expect_file_content(uint64_t size)
    {
        const std::string bytes = testing::read_file(file_.native());
        ASSERT_EQ(bytes.size(), size);
        if (const auto at = test_content::first_wrong_byte(bytes))
            FAIL() << "wrong byte at " << *at;
    }

    // One case of a download table: a fresh record and state, the server
    // rules, a download of `size` bytes over 8 connections and its outcome
    // (empty: success with the served bytes). `log` gets what the case logged.
    void run_download_case(const std::string& name, const std::vector<std::string>& rules, const std::string& outcome,
                           uint64_t size, std::string& log)
    {
        test_server::reset(server_);
        const size_t log_start = temp_.read_log().size();
        state_ = new_setup_state();
        for (const std::string& rule : rules)
            add_rule(server_, rule);
        const Result<Downloaded> downloaded = download(size, 8);
        log = temp_.read_log().substr(log_start);
        if (outcome.empty()) {
            ASSERT_TRUE(downloaded.ok()) << name << ": " << downloaded.message();
            expect_file_content(size);
            EXPECT_EQ(state_->bytes_done.load(), size) << name;
        } else {
            EXPECT_EQ(downloaded.message(), outcome) << name;
        }
    }

    testing::ScopedTempDir temp_;
    TestServer server_;
    HttpClient client_ = HttpClient::build().value();
    Path file_ = Path(temp_.path()) / "CorvaneSetup.exe";
    std::shared_ptr<SetupState> state_ = new_setup_state();
};

TEST_F(Network, EveryRequestCarriesTheUserAgentAndAcceptHeaders)
{
    ASSERT_TRUE(download(3 * CHUNK_SIZE - 5, 8).ok());
    const std::string record = requests();
    size_t count = 0;
    for (size_t at = record.find("GET "); at != std::string::npos; at = record.find("GET ", at + 1)) {
        const std::string request = record.substr(at, record.find("\r\n\r\n", at) - at);
        EXPECT_NE(request.find("\r\nuser-agent: CorvaneOnlineSetup/0.1.0"), std::string::npos) << request;
        EXPECT_NE(request.find("\r\naccept: */*"), std::string::npos) << request;
        ++count;
    }
    EXPECT_GE(count, 4u);  // the probe and three chunks, and any piece an idle worker split off
}

TEST_F(Network, RedirectsAreFollowedToHttpsOnlyAndNineAtMost)
{
    add_rule(server_, "path=/files/nine.bin*&redirect=9&redirect_scheme=https");
    add_rule(server_, "path=/files/ten.bin*&redirect=10&redirect_scheme=https");
    add_rule(server_, "path=/files/plain.bin*&redirect=1&redirect_scheme=http");
    // Nine hops end at a path the server does not know, which proves they were all followed.
    Result<HttpResponse> nine = client_.send({server_.url("/files/nine.bin"), {}, std::nullopt});
    ASSERT_TRUE(nine.ok()) << nine.message();
    EXPECT_EQ(nine.value().status(), 404);

    Result<HttpResponse> ten = client_.send({server_.url("/files/ten.bin"), {}, std::nullopt});
    ASSERT_FALSE(ten.ok());
    EXPECT_EQ(ten.message(), "error following redirect for url (" + server_.url("/files/ten.bin?hop=9") + ")");

    Result<HttpResponse> plain = client_.send({server_.url("/files/plain.bin"), {}, std::nullopt});
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.message(), "error following redirect for url (" + server_.url("/files/plain.bin") + ")");
}

// A value that would end its line is a failure of the request, never sent
// and never sent cleaned.
TEST_F(Network, HeaderValuesThatWouldEndTheirLineAreNeverSent)
{
    const std::string url = server_.url("/files/10.bin");
    Result<HttpResponse> sent = client_.send({url, {{"if-range", "\"a\"\r\nX-Evil: 1"}}, std::nullopt});
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.message(), "error sending request for url (" + url + ")");
    EXPECT_EQ(requests(), "");
    EXPECT_NE(temp_.read_log().find("] request failed: the request header if-range holds a line break or a NUL "
                                    "byte; the request was not sent\r\n"),
              std::string::npos);
}

TEST_F(Network, SilentServerAndStalledBodyRunIntoTheReadLimit)
{
    add_rule(server_, "path=/files/silent.bin&stall_head=0");
    Result<HttpResponse> silent = client_.send({server_.url("/files/silent.bin"), {}, std::nullopt});
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.message(), "error sending request for url (" + server_.url("/files/silent.bin") + ")");

    add_rule(server_, "path=/files/1000.bin&stall_after=10&stall_ms=4000");
    Result<HttpResponse> stalled = client_.send({server_.url("/files/1000.bin"), {}, std::nullopt});
    ASSERT_TRUE(stalled.ok());
    const Result<std::string> body = stalled.value().read_all();
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.message(), "error decoding response body");

    // Pauses shorter than the limit never time out.
    add_rule(server_, "path=/files/2000.bin&stall_after=1000&stall_ms=1000");
    Result<HttpResponse> slow = client_.send({server_.url("/files/2000.bin"), {}, std::nullopt});
    ASSERT_TRUE(slow.ok());
    EXPECT_TRUE(slow.value().read_all().ok());
}

TEST_F(Network, OverallTimeLimitCoversTheBody)
{
    add_rule(server_, "path=/files/1000.bin&stall_after=10&stall_ms=1200");
    Result<HttpResponse> sent =
        client_.send({server_.url("/files/1000.bin"), {}, std::chrono::milliseconds(800)});
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(sent.value().read_all().message(), "error decoding response body");
}

TEST_F(Network, ManifestAnswers)
{
    const std::string endpoint = server_.url("/api/desktop/version");
    const std::string unexpected = "The update server returned an unexpected response";
    const struct {
        const char* name;
        std::string setup;  // a control request, or empty
        std::string expected;  // the address, or the failure message
        bool ok;
    } cases[] = {
        {"the default", "", server_.url("/static/installer.exe"), true},
        {"capitals", "/_control/manifest?url=HTTPS://a.example/x.exe", "HTTPS://a.example/x.exe", true},
        {"just the scheme", "/_control/manifest?url=https://", "https://", true},
        {"extra members",
         "/_control/manifest?body=%7B%22version%22%3A3%2C%22success%22%3Atrue%2C%22data%22%3A%7B%22notes%22%3A%5B1%5D%2C"
         "%22windows%22%3A%7B%22url%22%3A%22https%3A%2F%2Fa.example%2Fx%22%2C%22size%22%3A9%7D%7D%7D",
         "https://a.example/x", true},
        {"plain http", "/_control/manifest?url=http://a.example/x.exe",
         "The update server returned an installer address that is not https (http://a.example/x.exe). Refusing to "
         "download it.",
         false},
        {"a leading blank", "/_control/manifest?url=%20https://a.example/x.exe",
         "The update server returned an installer address that is not https ( https://a.example/x.exe). Refusing to "
         "download it.",
         false},
        {"not successful",
         "/_control/manifest?body=%7B%22success%22%3Afalse%2C%22data%22%3A%7B%22windows%22%3A%7B%22url%22%3A%22https"
         "%3A%2F%2Fa.example%2Fx%22%7D%7D%7D",
         unexpected + ".", false},
        {"an empty address", "/_control/manifest?url=", unexpected + ".", false},
        {"no content", "/_control/manifest?body=&status=204",
         unexpected + ": EOF while parsing a value at line 1 column 0", false},
        {"not found", "/_control/manifest?body=gone&status=404",
         "The update server returned an unexpected status (404 Not Found).", false},
        {"not a manifest", "/_control/manifest?body=%7B%22success%22%3Atrue%7D",
         unexpected + ": missing field `data` at line 1 column 16", false},
        {"redirected to http", "/_control/rule?path=/api/desktop/version&redirect=1&redirect_scheme=http",
         "Could not reach the update server: error following redirect for url (" + endpoint + ")", false},
        {"an endless body", "/_control/rule?path=/api/desktop/version&endless=1",
         unexpected + ": the body is larger than 1048576 bytes", false},
        {"padded headers", "/_control/rule?path=/api/desktop/version&pad_headers=1",
         server_.url("/static/installer.exe"), true},
    };
    for (const auto& c : cases) {
        test_server::reset(server_);
        if (!c.setup.empty())
            test_server::control(server_, c.setup);
        const Result<std::string> url = fetch_installer_url(client_, endpoint);
        ASSERT_EQ(url.ok(), c.ok) << c.name << ": " << (url.ok() ? url.value() : url.message());
        EXPECT_EQ(url.ok() ? url.value() : url.message(), c.expected) << c.name;
    }
    EXPECT_NE(temp_.read_log().find("] manifest " + endpoint + " -> 404 Not Found\r\n"), std::string::npos);
}

TEST_F(Network, RangedDownloadFillsTheFileOverSeveralConnections)
{
    const uint64_t size = 2 * CHUNK_SIZE + 5;
    ASSERT_TRUE(download(size, 8).ok());
    expect_file_content(size);
    EXPECT_EQ(state_->bytes_total.load(), size);
    EXPECT_EQ(state_->bytes_done.load(), size);

    const std::string record = requests();
    EXPECT_NE(record.find("range: bytes=0-0\r\n"), std::string::npos);
    EXPECT_NE(record.find("range: bytes=0-8388607\r\n"), std::string::npos);
    EXPECT_NE(record.find("range: bytes=8388608-16777215\r\n"), std::string::npos);
    EXPECT_NE(record.find("range: bytes=16777216-16777220\r\n"), std::string::npos);  // exactly the rest
    const std::string log = temp_.read_log();
    EXPECT_NE(log.find("] range probe -> 206 Partial Content\r\n"), std::string::npos);
    EXPECT_NE(log.find("] ranged download: 16777221 bytes over 8 connections\r\n"), std::string::npos);
}

// Like the product's WinHTTP session, the native one keeps every worker's
// connection from request to request (the first worker takes over the
// probe's); only an answer cut short by a split drops its connection.
TEST_F(Network, EveryWorkerKeepsItsConnection)
{
    const uint64_t size = 12 * CHUNK_SIZE + 1;  // 13 chunks for five workers
    ASSERT_TRUE(download(size, 5).ok());
    const std::string log = temp_.read_log();
    uint64_t splits = 0;
    for (size_t at = log.find(" split at "); at != std::string::npos; at = log.find(" split at ", at + 1))
        ++splits;
    const uint64_t connections = std::stoull(test_server::control(server_, "/_control/connections"));
    EXPECT_LE(connections, 5 + splits) << log;
}

TEST_F(Network, TinyFilesAndOneConnection)
{
    ASSERT_TRUE(download(1, 8).ok());  // one chunk, one worker
    expect_file_content(1);
    EXPECT_NE(temp_.read_log().find("] ranged download: 1 bytes over 8 connections\r\n"), std::string::npos);

    for (uint64_t connections : {1u, 0u}) {
        test_server::reset(server_);
        state_ = new_setup_state();
        ASSERT_TRUE(download(CHUNK_SIZE + 1, connections).ok());
        expect_file_content(CHUNK_SIZE + 1);
        EXPECT_EQ(requests().find("range: bytes=0-8388607"), std::string::npos) << connections;
    }
    EXPECT_NE(temp_.read_log().find("] single-stream download (no usable range support, or one connection)\r\n"),
              std::string::npos);
}

TEST_F(Network, DropMidChunkResumesWhereItStopped)
{
    // One chunk: no idle connection splits it meanwhile.
    add_rule(server_, "path=/files/8388608.bin&range_from=0&times=2&drop_after=3145728");
    // The probe spends the first match; the chunk's first attempt the second.
    ASSERT_TRUE(download(8388608, 8).ok());
    expect_file_content(8388608);
    EXPECT_EQ(state_->bytes_done.load(), 8388608u);  // nothing counted twice
    EXPECT_NE(requests().find("range: bytes=3145728-8388607\r\n"), std::string::npos);
    EXPECT_NE(temp_.read_log().find("] chunk 0-8388607 attempt failed after 3145728 bytes, not counted: "
                                    "error decoding response body\r\n"),
              std::string::npos);
}

// A chunk served slowly: once the other chunk is in, its worker takes the
// second half of what the slow one has left, over another request, and the
// file arrives whole with no byte counted twice.
TEST_F(Network, ASlowChunksRestIsFetchedByAnotherConnection)
{
    add_rule(server_, "path=/files/16777216.bin&range_from=8388608&times=1&rate=2097152");
    ASSERT_TRUE(download(16777216, 8).ok());
    expect_file_content(16777216);
    EXPECT_EQ(state_->bytes_done.load(), 16777216u);
    const std::string log = temp_.read_log();
    std::smatch split;
    ASSERT_TRUE(std::regex_search(log, split, std::regex("\\] chunk 8388608-16777215 split at (\\d+): \\1-16777215 "
                                                          "to another connection\r\n")))
        << log;
    EXPECT_NE(requests().find("range: bytes=" + split[1].str() + "-16777215\r\n"), std::string::npos) << requests();
}

// An attempt that moved the chunk on by a megabyte or more is progress, not
// failure: it is not counted and the pauses start again from the first step.
// Attempts that bring less keep the limit of five. One chunk, which no idle
// connection splits meanwhile.
TEST_F(Network, ProgressIsNotFailure)
{
    const std::string file = "path=/files/8388608.bin";
    const std::string not_counted = "attempt failed after 1572864 bytes, not counted: error decoding response body";
    const struct {
        const char* name;
        std::vector<std::string> rules;
        std::string outcome;  // empty: success
        std::vector<std::string> log;  // lines the log must hold
        std::vector<std::string> absent;  // texts it must not
    } cases[] = {
        {"cut every 1.5 MiB: six attempts, all forward",
         {file + "&drop_after=1572864"},
         "",
         {"] chunk 0-8388607 " + not_counted + "\r\n"},
         {"/5 failed"}},
        {"progress, then a dead server: still five counted attempts",
         {file + "&range_from=0&times=1", file + "&range_from=0&drop_after=1572864",
          file + "&range_from=1572864&status=500"},
         "Download failed: server stopped honouring ranges (500 Internal Server Error)",
         {"] chunk 0-8388607 " + not_counted + "\r\n",
          "] chunk 0-8388607 attempt 5/5 failed: server stopped honouring ranges (500 Internal Server Error)\r\n"},
         {"attempt 6/5"}},
        {"less than a megabyte per attempt counts",
         {file + "&range_from=0&times=1", file + "&drop_after=1000000"},
         "Download failed: error decoding response body",
         {"attempt 5/5 failed: error decoding response body\r\n"},
         {"not counted"}},
    };
    for (const auto& c : cases) {
        std::string log;
        ASSERT_NO_FATAL_FAILURE(run_download_case(c.name, c.rules, c.outcome, 8388608, log));
        for (const std::string& line : c.log)
            EXPECT_NE(log.find(line), std::string::npos) << c.name << ": " << line << "\n" << log;
        for (const std::string& text : c.absent)
            EXPECT_EQ(log.find(text), std::string::npos) << c.name << ": " << text << "\n" << log;
    }
}

// The failing chunk is the last and too small to split: every attempt
// names it whole.
TEST_F(Network, ChunkThatFailsFiveTimesStopsTheDownload)
{
    add_rule(server_, "path=/files/17000000.bin&range_from=16777216&status=500");
    const auto started = std::chrono::steady_clock::now();
    const Result<Downloaded> downloaded = download(17000000, 8);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.message(), "Download failed: server stopped honouring ranges (500 Internal Server Error)");
    EXPECT_FALSE(state_->cancel_requested.load()) << "the download stops on its own reason, not the user's";
    EXPECT_GE(elapsed, std::chrono::milliseconds(400 + 800 + 1200 + 1600));  // the pauses between attempts

    const std::string log = temp_.read_log();
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_NE(log.find("] chunk 16777216-16999999 attempt " + std::to_string(attempt) +
                           "/5 failed: server stopped honouring ranges (500 Internal Server Error)\r\n"),
                  std::string::npos)
            << attempt;
    }
    EXPECT_EQ(log.find("attempt 6/5"), std::string::npos);
}

TEST_F(Network, AWorkerThatGivesUpStopsTheOthers)
{
    // One chunk trickles in while the other fails for good: the slow
    // transfer stops at its next piece and is not retried, and the outcome
    // is the real reason, never "cancelled", whichever worker started first.
    add_rule(server_, "path=/files/16777216.bin&range_from=0&times=1");  // the probe, untouched
    add_rule(server_, "path=/files/16777216.bin&range_from=0&rate=200000");
    add_rule(server_, "path=/files/16777216.bin&range_from=8388608&status=503");
    const Result<Downloaded> downloaded = download(16777216, 2);
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.message(), "Download failed: server stopped honouring ranges (503 Service Unavailable)");
    EXPECT_LT(state_->bytes_done.load(), 16777216u);
    EXPECT_NE(temp_.read_log().find("] chunk 0-8388607 stopped: another chunk failed\r\n"), std::string::npos);
    EXPECT_EQ(temp_.read_log().find("] chunk 0-8388607 attempt"), std::string::npos);
}

// A server that answers chunk requests with the whole file. Without a
// validator that may pass, and each chunk tries five times; with one in
// if-range it is that server's answer for this file, and the download stops
// at once. Every chunk logs its own failed attempts, never another's.
TEST_F(Network, ServerThatStopsHonouringRanges)
{
    const std::string file = "path=/files/20000000.bin";
    const std::string probe = file + "&range_from=0&times=1";
    const std::string stopped = "failed: server stopped honouring ranges (200 OK)\r\n";
    const struct {
        const char* name;
        std::vector<std::string> rules;
        const char* last_attempt;  // of every chunk
        const char* beyond;        // an attempt no chunk reaches
    } cases[] = {
        {"no validator", {probe, file + "&ignore_range=1"}, "attempt 5/5 ", "attempt 6/5"},
        {"the same etag", {probe + "&etag=%22v1%22", file + "&etag=%22v1%22&ignore_range=1"}, "attempt 1/5 ",
         "attempt 2/5"},
        {"no etag in the answer", {probe + "&etag=%22v1%22", file + "&ignore_range=1"}, "attempt 1/5 ", "attempt 2/5"},
    };
    for (const auto& c : cases) {
        std::string log;
        ASSERT_NO_FATAL_FAILURE(run_download_case(
            c.name, c.rules, "Download failed: server stopped honouring ranges (200 OK)", 20000000, log));
        // A download that stops at once may end before a late chunk has
        // sent its request; one that retries lets every chunk get there.
        const bool stops_at_once = std::string(c.last_attempt) == "attempt 1/5 ";
        int chunks_with_last_attempt = 0;
        for (const char* chunk : {"0-8388607", "8388608-16777215", "16777216-19999999"}) {
            if (log.find("] chunk " + std::string(chunk) + " " + c.last_attempt + stopped) != std::string::npos)
                ++chunks_with_last_attempt;
        }
        if (stops_at_once)
            EXPECT_GE(chunks_with_last_attempt, 1) << c.name << "\n" << log;
        else
            EXPECT_EQ(chunks_with_last_attempt, 3) << c.name << "\n" << log;
        EXPECT_EQ(log.find(c.beyond), std::string::npos) << c.name << "\n" << log;
        EXPECT_EQ(log.find("stopped: another chunk failed"), std::string::npos) << c.name << "\n" << log;
    }
}

// Whatever the server does, the file is either exactly the served one and
// the download succeeds, or the download fails with a message that names
// the cause.
TEST_F(Network, HostileServersNeverGiveAWrongFile)
{
    // One chunk, 0-7999999, which no idle connection splits meanwhile.
    const uint64_t size = 8000000;
    const std::string file = "path=/files/8000000.bin";
    const std::string probe = file + "&range_from=0&times=1";  // the first request from byte 0 is the probe
    const std::string first_chunk = file + "&range_from=0";
    const std::string changed = "Download failed: the file changed on the server; try again";
    const struct {
        const char* name;
        std::vector<std::string> rules;
        std::string outcome;  // empty: success
        std::string log;      // a line the log must hold
        std::string request = "";  // a request line the server must have seen
        std::string unsent = "";   // a text no request may hold
    } cases[] = {
        {"a shifted range, once",
         {probe, first_chunk + "&times=1&shift_range=1000"},
         "",
         "] chunk 0-7999999 attempt 1/5 failed: server answered another range (bytes 1000-8000999/8000000)\r\n"},
        {"a shifted range, always",
         {probe, first_chunk + "&shift_range=1000"},
         "Download failed: server answered another range (bytes 1000-8000999/8000000)",
         "] chunk 0-7999999 attempt 5/5 failed: server answered another range (bytes 1000-8000999/8000000)\r\n"},
        {"a longer range past the end",
         {probe, first_chunk + "&times=1&long_range=1000"},
         "",
         "] chunk 0-7999999 attempt 1/5 failed: server answered another range (bytes 0-8000999/8000000)\r\n"},
        {"no content-range on a chunk",
         {probe, first_chunk + "&times=1&no_content_range=1"},
         "",
         "] chunk 0-7999999 attempt 1/5 failed: server answered another range (no content-range)\r\n"},
        // The bytes before a stall are written; the retry asks for the rest only.
        {"a stall mid-chunk",
         {probe, first_chunk + "&times=1&stall_after=70000&stall_ms=5000"},
         "",
         "] request failed: timed out after 1.5 s waiting for the body\r\n",
         "range: bytes=70000-7999999\r\n"},
        {"surplus bytes", {probe, first_chunk + "&times=1&extra=4096"}, "",
         "] chunk 0-7999999: the server sent 4096 bytes more than asked; dropped\r\n"},
        {"a shorter answer goes on after it",
         {probe, first_chunk + "&times=1&short_range=5000000"},
         "",
         "] ranged download: 8000000 bytes over 8 connections\r\n",
         "range: bytes=3000000-7999999\r\n"},
        {"padded headers", {file + "&pad_headers=1"}, "", "] ranged download: 8000000 bytes over 8 connections\r\n"},
        {"the probe answers another range",
         {probe + "&shift_range=1000"},
         "Download failed: server answered another range (bytes 1000-1000/8000000)",
         "] range probe -> 206 Partial Content\r\n"},
        {"the same version all along", {file + "&etag=%22v1%22"}, "", "", "if-range: \"v1\"\r\n"},
        {"the file changes (etag, if-range honoured)",
         {probe + "&etag=%22v1%22", file + "&etag=%22v2%22&content_offset=7"},
         changed,
         "failed: the file changed on the server; try again\r\n",
         "if-range: \"v1\"\r\n"},
        {"the file changes (etag, if-range ignored)",
         {probe + "&etag=%22v1%22", file + "&etag=%22v2%22&content_offset=7&ignore_if_range=1"},
         changed,
         "failed: the file changed on the server; try again\r\n"},
        {"the file changes (last-modified)",
         {probe + "&last_modified=Tue,%2001%20Jul%202025%2010:00:00%20GMT&date=Tue,%2001%20Jul%202025%2010:00:01%20GMT",
          file + "&last_modified=Wed,%2002%20Jul%202025%2010:00:00%20GMT&content_offset=7"},
         changed,
         "failed: the file changed on the server; try again\r\n",
         "if-range: Tue, 01 Jul 2025 10:00:00 GMT\r\n"},
        // A date that is not a second older than the answer proves nothing.
        {"a date in the future is no validator",
         {file + "&last_modified=Thu,%2001%20Jan%202099%2000:00:00%20GMT&date=Fri,%2018%20Dec%202026%2004:00:00%20GMT"},
         "",
         "] ranged download: 8000000 bytes over 8 connections\r\n",
         "",
         "if-range"},
        // A head whose lines a CR alone could split is refused whole.
        {"a bare CR in the etag",
         {file + "&etag=%22a%22%0DX-Evil:%201"},
         "Download failed to start: error sending request for url (" + server_.url("/files/8000000.bin") + ")",
         "] request failed: " + std::string(platform::MALFORMED_HEAD) + "\r\n",
         "",
         "X-Evil"},
        {"a NUL in the etag",
         {file + "&etag=%22a%00b%22"},
         "Download failed to start: error sending request for url (" + server_.url("/files/8000000.bin") + ")",
         "] request failed: ",
         "",
         "if-range"},
        {"a padded length still counts (single stream)",
         {probe + "&ignore_range=1", file + "&range=none&pad_headers=1&drop_after=1000"},
         "Download failed: error decoding response body",
         "] single-stream download (no usable range support, or one connection)\r\n"},
    };
    for (const auto& c : cases) {
        std::string log;
        ASSERT_NO_FATAL_FAILURE(run_download_case(c.name, c.rules, c.outcome, size, log));
        EXPECT_NE(log.find(c.log), std::string::npos) << c.name << "\n" << log;
        const std::string record = requests();
        EXPECT_NE(record.find(c.request), std::string::npos) << c.name;
        if (!c.unsent.empty()) {
            EXPECT_EQ(record.find(c.unsent), std::string::npos) << c.name << "\n" << record;
        }
    }
}

TEST_F(Network, TricklingServersRunIntoTheLimits)
{
    using namespace std::chrono;
    // The client's read limit here is 1.5 s.
    const struct {
        const char* name;
        std::string rule;
        std::optional<milliseconds> time_limit;
        bool head_arrives;
    } cases[] = {
        {"a head one byte per 50 ms", "path=/files/1000.bin&trickle_head=50", std::nullopt, false},
        {"header lines without end", "path=/files/1000.bin&many_headers=200000", std::nullopt, false},
        {"a body one byte per 0.5 s", "path=/files/1000.bin&rate=2", milliseconds(2500), true},
        {"an endless body", "path=/files/1000.bin&endless=1", milliseconds(2500), true},
    };
    for (const auto& c : cases) {
        test_server::reset(server_);
        add_rule(server_, c.rule);
        const auto started = steady_clock::now();
        Result<HttpResponse> sent = client_.send({server_.url("/files/1000.bin"), {}, c.time_limit});
        ASSERT_EQ(sent.ok(), c.head_arrives) << c.name;
        if (sent.ok()) {
            // The endless body is drained piece by piece: read_all would keep it all.
            Result<std::string_view> piece = std::string_view("x");
            while (piece.ok() && !piece.value().empty())
                piece = sent.value().next_piece();
            EXPECT_EQ(piece.message(), "error decoding response body") << c.name;
        } else {
            EXPECT_EQ(sent.message(), "error sending request for url (" + server_.url("/files/1000.bin") + ")")
                << c.name;
        }
        const auto elapsed = steady_clock::now() - started;
        EXPECT_LT(elapsed, c.time_limit.value_or(milliseconds(1500)) + milliseconds(1000)) << c.name;
    }
}

TEST_F(Network, SingleStreamWhenTheProbeShowsNoUsableRanges)
{
    const struct {
        const char* rule;
        bool length_known;
    } cases[] = {
        {"path=/files/9000000.bin&range_from=0&times=1&ignore_range=1", true},
        {"path=/files/9000000.bin&range_from=0&times=1&total=star", true},
        {"path=/files/9000000.bin&range_from=0&times=1&no_content_range=1", true},
        {"path=/files/9000000.bin&range=none&no_content_length=1", false},
    };
    for (const auto& c : cases) {
        test_server::reset(server_);
        state_ = new_setup_state();
        add_rule(server_, c.rule);
        if (!c.length_known)
            add_rule(server_, "path=/files/9000000.bin&range_from=0&ignore_range=1&no_content_length=1");
        ASSERT_TRUE(download(9000000, 8).ok()) << c.rule;
        expect_file_content(9000000);
        EXPECT_EQ(state_->bytes_total.load(), c.length_known ? 9000000u : 0u) << c.rule;
        EXPECT_EQ(state_->bytes_done.load(), 9000000u) << c.rule;
    }
}

TEST_F(Network, FailuresOfTheProbeAndTheSingleStream)
{
    EXPECT_EQ(download_installer(client_, server_.url("/static/missing.exe"), {file_}, download_progress(*state_), 8)
                  .message(),
              "Download failed: server returned 404 Not Found.");

    add_rule(server_, "path=/files/5000.bin&range_from=0&ignore_range=1");
    add_rule(server_, "path=/files/5000.bin&range=none&drop_after=1000");
    EXPECT_EQ(download(5000, 8).message(), "Download failed: error decoding response body");

    const std::string refused = "https://localhost:1/none.exe";
    EXPECT_EQ(download_installer(client_, refused, {file_}, download_progress(*state_), 8).message(),
              "Download failed to start: error sending request for url (" + refused + ")");
}

TEST_F(Network, CancelRequests)
{
    // Before any chunk is taken: the workers stop without a failure of their own.
    state_->cancel_requested.store(true);
    EXPECT_EQ(download(20000000, 8).message(), "Download cancelled.");

    // During a single stream: at the next received piece.
    state_ = new_setup_state();
    add_rule(server_, "path=/files/20000000.bin&rate=2000000");
    std::thread canceller([state = state_] {
        while (state->bytes_done.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state->cancel_requested.store(true);
    });
    EXPECT_EQ(download(20000000, 1).message(), "Download cancelled.");
    canceller.join();
    EXPECT_LT(state_->bytes_done.load(), 20000000u);
}

}  // namespace
}  // namespace corvane
