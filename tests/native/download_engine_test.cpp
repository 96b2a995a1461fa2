// The download engine's scheduling against a scripted host: which ranges
// are asked for, how workers stop each other, where bytes land. The real
// transports have their tests against the test server (network_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>

#include "content.h"
#include "net/chunk_worker.h"
#include "net/download.h"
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
    for (uint64_t i = from; i < to; ++i) {
        if (static_cast<uint8_t>(bytes[i]) != test_content::content_byte(i))
            return false;
    }
    return true;
}

class DownloadEngine : public ::testing::Test {
protected:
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
    ScriptedHost host_{2 * CHUNK_SIZE + 5};
    std::shared_ptr<SharedDownload> shared_;
};

TEST_F(DownloadEngine, EveryRangeIsAskedForOnceAndLandsInPlace)
{
    ASSERT_TRUE(download_file(host_.transport(), URL, {path_}, download_progress(*state_), 8).ok());
    std::vector<std::string> ranges = host_.ranges();
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.front(), "bytes=0-0");  // the probe comes first
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-0", "bytes=0-8388607", "bytes=16777216-16777220",
                                                "bytes=8388608-16777215"}));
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

}  // namespace
}  // namespace corvane
