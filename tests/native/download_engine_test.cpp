// The download engine's scheduling against a scripted host: which ranges
// are asked for, how workers stop each other, where bytes land. The real
// transports have their tests against the test server (network_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>

#include "content.h"
#include "net/chunk_worker.h"
#include "net/download.h"
#include "net/partial_download.h"
#include "pipeline/setup_state.h"
#include "scripted_host.h"
#include "test_support.h"

namespace corvane {
namespace {

using std::chrono::milliseconds;
using testing::ScriptedAnswer;
using testing::ScriptedHost;

constexpr uint64_t MIB = 1 << 20;
const std::string URL = "https://downloads.example/CorvaneSetup.exe";

// Whether the file holds the host's bytes from `from` to `to`.
bool holds_content(const std::string& bytes, uint64_t from, uint64_t to)
{
    return !test_content::first_wrong_byte(std::string_view(bytes).substr(from, to - from), from);
}

// A range as a request or the log names it: `begin` and one past the last byte.
std::optional<ByteRange> parse_range(const char* text, const char* format)
{
    unsigned long long begin = 0, last = 0;
    if (std::sscanf(text, format, &begin, &last) != 2)
        return std::nullopt;
    return ByteRange{begin, last + 1};
}

// The splits the log names ("chunk A-B split at C: C-B to another
// connection"): the range split, and where.
std::vector<std::pair<ByteRange, uint64_t>> logged_splits(const std::string& log)
{
    std::vector<std::pair<ByteRange, uint64_t>> splits;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t found = line.find("chunk ");
        unsigned long long at = 0;
        if (found == std::string::npos || line.find(" split at ") == std::string::npos)
            continue;
        const std::optional<ByteRange> range = parse_range(line.c_str() + found, "chunk %llu-%llu");
        if (range && std::sscanf(line.c_str() + line.find(" split at "), " split at %llu", &at) == 1)
            splits.push_back({*range, at});
    }
    return splits;
}

// The requests, probe first, must ask once for each of `claims` and for
// each piece a logged split handed to another connection. A range split
// before its request went out is asked for only up to the split. The
// requests that are none of these.
std::vector<std::string> unexplained_requests(const std::vector<std::string>& ranges,
                                              const std::vector<std::string>& claims, const std::string& log)
{
    EXPECT_FALSE(ranges.empty() || ranges.front() != "bytes=0-0") << "the probe comes first";
    const std::vector<std::pair<ByteRange, uint64_t>> splits = logged_splits(log);
    std::vector<ByteRange> expected;
    for (const std::string& claim : claims)
        expected.push_back(*parse_range(claim.c_str(), "bytes=%llu-%llu"));
    const size_t claim_count = expected.size();
    for (const auto& [range, at] : splits)
        expected.push_back({at, range.end});

    const auto split_at = [&](uint64_t begin, uint64_t at) {
        return std::any_of(splits.begin(), splits.end(),
                           [&](const auto& split) { return split.first.begin == begin && split.second == at; });
    };
    std::vector<std::string> left;
    std::vector<bool> asked(expected.size(), false);
    for (size_t i = 1; i < ranges.size(); ++i) {
        const std::optional<ByteRange> request = parse_range(ranges[i].c_str(), "bytes=%llu-%llu");
        const auto match = std::find_if(expected.begin(), expected.end(), [&](const ByteRange& range) {
            return !asked[&range - expected.data()] && request && range.begin == request->begin &&
                   (range.end == request->end || split_at(range.begin, request->end));
        });
        if (match == expected.end())
            left.push_back(ranges[i]);
        else
            asked[match - expected.begin()] = true;
    }
    for (size_t i = 0; i < claim_count; ++i)
        EXPECT_TRUE(asked[i]) << claims[i] << " never asked for";
    return left;
}

class DownloadEngine : public ::testing::Test {
protected:
    // The host serves two chunks and five bytes, named by `etag` when one is given.
    explicit DownloadEngine(std::optional<std::string> etag = std::nullopt) : host_{2 * CHUNK_SIZE + 5, std::move(etag)}
    {
    }

    // One worker on a plan of the host's file.
    Status run_one_worker()
    {
        const uint64_t total = host_.total();
        Result<platform::File> file = platform::File::create(path_);
        EXPECT_TRUE(file.ok() && file.value().set_length(total).ok());
        shared_ = std::make_shared<SharedDownload>(DownloadPlan(total, CHUNK_SIZE), state_->cancel_requested, 1);
        return chunk_worker({
            .transport = host_.transport(),
            .url = URL,
            .file = std::make_shared<const platform::File>(std::move(file.value())),
            .shared = shared_,
            .progress = download_progress(*state_),
            .total = total,
            .validator = std::nullopt,
        });
    }

    std::string log() const { return temp_.read_log(); }
    bool logged(const std::string& line) const { return log().find("] " + line + "\r\n") != std::string::npos; }

    testing::ScopedTempDir temp_;
    Path path_ = Path(temp_.path()) / "download.bin";
    std::shared_ptr<SetupState> state_ = new_setup_state();
    ScriptedHost host_;
    std::shared_ptr<SharedDownload> shared_;
};

// Idle workers may split a range still on its way: the piece they take is
// logged, and no byte is written or counted twice.
TEST_F(DownloadEngine, EveryRangeIsAskedForOnceAndLandsInPlace)
{
    ASSERT_TRUE(download_file(host_.transport(), URL, {path_}, download_progress(*state_), 8).ok());
    EXPECT_EQ(unexplained_requests(host_.ranges(), {"bytes=0-8388607", "bytes=8388608-16777215",
                                                    "bytes=16777216-16777220"}, log()),
              std::vector<std::string>{});
    const std::string bytes = testing::read_file(path_.native());
    ASSERT_EQ(bytes.size(), 2 * CHUNK_SIZE + 5);
    EXPECT_TRUE(holds_content(bytes, 0, bytes.size()));
    EXPECT_EQ(state_->bytes_done.load(), 2 * CHUNK_SIZE + 5);
}

TEST_F(DownloadEngine, ACutAfterProgressIsTakenUpAtOnceAtTheFirstMissingByte)
{
    int answers = 0;
    host_.script([&](uint64_t) { return ScriptedAnswer{.cut_after = ++answers == 1 ? 3 * MIB : UINT64_MAX}; });
    ASSERT_TRUE(run_one_worker().ok());
    EXPECT_EQ(host_.ranges(), (std::vector<std::string>{"bytes=0-8388607", "bytes=3145728-8388607",
                                                         "bytes=8388608-16777215", "bytes=16777216-16777220"}));
    EXPECT_EQ(host_.waits(), std::vector<milliseconds>{});
    EXPECT_EQ(state_->bytes_done.load(), host_.total());
    EXPECT_TRUE(holds_content(testing::read_file(path_.native()), 0, host_.total()));
    EXPECT_TRUE(
        logged("chunk 0-8388607 attempt failed after 3145728 bytes, not counted: error decoding response body"));
}

TEST_F(DownloadEngine, ARangeThatRunsOutOfAttemptsFailsTheDownload)
{
    host_.script([](uint64_t) { return ScriptedAnswer{.status = 503}; });
    const std::string reason = "server stopped honouring ranges (503 Service Unavailable)";
    EXPECT_EQ(run_one_worker().message(), "Download failed: " + reason);
    EXPECT_EQ(shared_->stop_reason(), StopReason::AnotherRangeFailed) << "the other workers stop";
    EXPECT_FALSE(state_->cancel_requested.load()) << "the user's cancel request stays the user's";
    EXPECT_EQ(host_.waits(), (std::vector<milliseconds>{milliseconds(400), milliseconds(800), milliseconds(1200),
                                                         milliseconds(1600)}));
    for (int attempt = 1; attempt <= 5; ++attempt)
        EXPECT_TRUE(logged("chunk 0-8388607 attempt " + std::to_string(attempt) + "/5 failed: " + reason)) << log();
}

// Stopped by another worker's failure or by the user, at the second piece of
// the first range: what the worker says, and that it fetched nothing more.
TEST_F(DownloadEngine, WorkersStopAtTheNextPiece)
{
    const struct {
        const char* name;
        void (*stop)(SharedDownload& shared, SetupState& state);
        std::string outcome;  // empty: success
        std::string line;
        StopReason reason;
    } cases[] = {
        {"another range failed", [](SharedDownload& shared, SetupState&) { shared.give_up(); }, "",
         "chunk 0-8388607 stopped: another chunk failed", StopReason::AnotherRangeFailed},
        {"the user cancelled", [](SharedDownload&, SetupState& state) { state.cancel_requested.store(true); },
         "Download failed: cancelled", "chunk 0-8388607 attempt 1/5 failed: cancelled", StopReason::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_ = new_setup_state();
        host_.script([&](uint64_t) {
            return ScriptedAnswer{.before_piece = [&](uint64_t sent) {
                if (sent == ScriptedHost::PIECE)
                    c.stop(*shared_, *state_);
            }};
        });
        const Status outcome = run_one_worker();
        EXPECT_EQ(outcome.ok() ? "" : outcome.message(), c.outcome);
        EXPECT_TRUE(logged(c.line)) << log();
        EXPECT_EQ(shared_->stop_reason(), c.reason);
        EXPECT_EQ(state_->bytes_done.load(), ScriptedHost::PIECE) << "the piece in hand is dropped unwritten";
        EXPECT_EQ(shared_->written(), (std::vector<ByteRange>{{0, ScriptedHost::PIECE}}));
        EXPECT_EQ(host_.waits(), std::vector<milliseconds>{}) << "no retry";
    }
    EXPECT_EQ(host_.ranges(), (std::vector<std::string>{"bytes=0-8388607", "bytes=0-8388607"}))
        << "each case asked for its first range only";
}

// Waits until `ready` holds, for 10 s at most: a test whose engine never
// gets there fails on what it checks next instead of hanging.
template <class Ready>
void wait_until(Ready ready)
{
    for (int waited = 0; waited < 10000 && !ready(); ++waited)
        std::this_thread::sleep_for(milliseconds(1));
}

bool asked_for(const ScriptedHost& host, const std::string& range)
{
    const std::vector<std::string> ranges = host.ranges();
    return std::find(ranges.begin(), ranges.end(), range) != ranges.end();
}

// Two connections, the second chunk slow: once the first chunk is done, its
// worker takes the second half of what the slow one has not yet written;
// the slow one stops at the split and drops its answer's rest.
TEST_F(DownloadEngine, AnIdleWorkerTakesTheSecondHalfOfASlowRange)
{
    ScriptedHost host(2 * CHUNK_SIZE);
    const uint64_t split_at = 2 * CHUNK_SIZE - (CHUNK_SIZE - ScriptedHost::PIECE) / 2;
    const std::string split_piece = "bytes=" + std::to_string(split_at) + "-16777215";
    std::atomic<bool> slow_wrote_a_piece = false;
    std::atomic<uint64_t> slow_sent = 0;
    host.script([&](uint64_t from) {
        if (from == 0)  // the first chunk waits until the slow one has written a piece
            return ScriptedAnswer{.before_piece = [&](uint64_t) { wait_until([&] { return slow_wrote_a_piece.load(); }); }};
        if (from != CHUNK_SIZE)
            return ScriptedAnswer{};
        return ScriptedAnswer{.before_piece = [&](uint64_t sent) {
            slow_sent = sent;
            if (sent != ScriptedHost::PIECE)
                return;
            slow_wrote_a_piece = true;
            wait_until([&] { return asked_for(host, split_piece); });  // slow until split
        }};
    });
    ASSERT_TRUE(download_file(host.transport(), URL, {path_}, download_progress(*state_), 2).ok());
    EXPECT_TRUE(logged("chunk 8388608-16777215 split at " + std::to_string(split_at) + ": " +
                       std::to_string(split_at) + "-16777215 to another connection"))
        << log();
    EXPECT_EQ(unexplained_requests(host.ranges(), {"bytes=0-8388607", "bytes=8388608-16777215"}, log()),
              std::vector<std::string>{});
    EXPECT_LE(slow_sent.load(), split_at - CHUNK_SIZE) << "the slow answer was read past the split";
    EXPECT_EQ(state_->bytes_done.load(), host.total()) << "no byte counted twice";
    EXPECT_TRUE(holds_content(testing::read_file(path_.native()), 0, host.total()));
}

// The last piece brings nothing for 2 s: another connection asks for it,
// delivers first and keeps it; the stalled answer, when it comes back, is
// stopped before it writes anything.
TEST_F(DownloadEngine, AStalledLastPieceIsFetchedByAnotherConnection)
{
    ScriptedHost host(CHUNK_SIZE + 3 * MIB / 2);  // a last chunk too small to split
    int answers_to_last = 0;
    host.script([&](uint64_t from) {
        if (from != CHUNK_SIZE || ++answers_to_last > 1)
            return ScriptedAnswer{};
        return ScriptedAnswer{.before_piece = [&](uint64_t sent) {
            if (sent == 0)  // nothing until the other connection delivered
                wait_until([&] { return state_->bytes_done.load() == host.total(); });
        }};
    });
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(download_file(host.transport(), URL, {path_}, download_progress(*state_), 2).ok());
    EXPECT_GE(std::chrono::steady_clock::now() - started, ASK_AGAIN_AFTER);
    std::vector<std::string> ranges = host.ranges();  // the two chunk workers start in either order
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-0", "bytes=0-8388607", "bytes=8388608-9961471",
                                                 "bytes=8388608-9961471"}));
    EXPECT_TRUE(logged("chunk 8388608-9961471 brought nothing for 2 s: asked for again on another connection"))
        << log();
    EXPECT_TRUE(logged("chunk 8388608-9961471 stopped: another connection delivered it first")) << log();
    EXPECT_EQ(state_->bytes_done.load(), host.total()) << "no byte counted twice";
    EXPECT_TRUE(holds_content(testing::read_file(path_.native()), 0, host.total()));
}

// A partial download as an earlier run leaves it: the host's bytes in the
// ranges of `written`, zeros elsewhere, and the state file naming them.
void leave_partial(const DownloadTarget& target, uint64_t total, const std::vector<ByteRange>& written)
{
    std::string bytes(total, '\0');
    for (const ByteRange& range : written)
        test_content::fill_content(range.begin, reinterpret_cast<uint8_t*>(&bytes[range.begin]), range.size());
    ASSERT_TRUE(platform::write_file_atomically(target.data, bytes).ok());
    const PartialState state{URL, total, {"etag", "\"v1\""}, written};
    ASSERT_TRUE(platform::write_file_atomically(*target.state, format_partial_state(state)).ok());
}

class PartialDownloads : public DownloadEngine {
protected:
    PartialDownloads() : DownloadEngine("\"v1\"") {}

    Result<Downloaded> download() { return download_file(host_.transport(), URL, target_, download_progress(*state_), 8); }

    DownloadTarget target_{Path(temp_.path()) / "download.part", Path(temp_.path()) / "download.state"};
};

TEST_F(PartialDownloads, OnlyTheMissingRangesAreFetched)
{
    const uint64_t total = host_.total();
    ASSERT_NO_FATAL_FAILURE(leave_partial(target_, total, {{0, 3 * MIB}, {CHUNK_SIZE, 2 * CHUNK_SIZE}}));
    const uint64_t here = 3 * MIB + CHUNK_SIZE;
    uint64_t done_at_first_range = UINT64_MAX;
    host_.script([&](uint64_t from) {
        if (from != 0)
            done_at_first_range = std::min(done_at_first_range, state_->bytes_done.load());
        return ScriptedAnswer{};
    });

    const Result<Downloaded> downloaded = download();
    ASSERT_TRUE(downloaded.ok()) << downloaded.message();
    EXPECT_EQ(downloaded.value().resumed, here);
    EXPECT_EQ(unexplained_requests(host_.ranges(), {"bytes=3145728-8388607", "bytes=16777216-16777220"}, log()),
              std::vector<std::string>{});
    EXPECT_TRUE(logged("resuming: 11534336 of 16777221 bytes already here")) << log();
    EXPECT_GE(done_at_first_range, here) << "the progress starts at the bytes already here";
    EXPECT_EQ(state_->bytes_done.load(), total) << "no byte counted twice";
    EXPECT_TRUE(holds_content(testing::read_file(target_.data.native()), 0, total));
}

// A run that fails leaves a record of exactly the bytes it wrote.
TEST_F(PartialDownloads, AFailedRunRecordsTheBytesItWrote)
{
    host_.script([](uint64_t from) {
        if (from == CHUNK_SIZE)
            return ScriptedAnswer{.cut_after = MIB + 5};
        // The cut range is never served again; a piece split off it is.
        return ScriptedAnswer{.status = uint16_t(from == CHUNK_SIZE + MIB + 5 ? 503 : 206)};
    });
    ASSERT_FALSE(download().ok());

    const std::optional<std::string> text = platform::read_whole_file(*target_.state);
    ASSERT_TRUE(text.has_value());
    const std::optional<PartialState> recorded = parse_partial_state(*text);
    ASSERT_TRUE(recorded.has_value()) << *text;
    EXPECT_EQ(recorded->url, URL);
    EXPECT_EQ(recorded->total, host_.total());
    EXPECT_EQ(recorded->validator, (Validator{"etag", "\"v1\""}));
    uint64_t recorded_bytes = 0;
    const std::string bytes = testing::read_file(target_.data.native());
    for (const ByteRange& range : recorded->written) {
        recorded_bytes += range.size();
        EXPECT_TRUE(holds_content(bytes, range.begin, range.end)) << range.begin << "-" << range.end;
    }
    EXPECT_EQ(recorded_bytes, state_->bytes_done.load()) << "every byte written, and only those";
    EXPECT_NE(std::find_if(recorded->written.begin(), recorded->written.end(),
                           [](const ByteRange& r) { return r.begin <= CHUNK_SIZE && r.end >= CHUNK_SIZE + MIB + 5; }),
              recorded->written.end())
        << "the bytes before the cut are recorded";
}

// A file the server names no strong validator for could not be told from
// another version of it later: no record is kept.
TEST_F(PartialDownloads, NoRecordWithoutAStrongValidator)
{
    ScriptedHost anonymous(host_.total());
    anonymous.script([](uint64_t from) { return ScriptedAnswer{.status = uint16_t(from == 0 ? 206 : 503)}; });
    ASSERT_FALSE(download_file(anonymous.transport(), URL, target_, download_progress(*state_), 8).ok());
    EXPECT_FALSE(platform::file_size(*target_.state).has_value());
}

}  // namespace
}  // namespace corvane
