/*
 * Exercises DownloadPlan as plain bookkeeping, with no network, file or clock: the tests pass in
 * each moment themselves. A claim hands a range to a worker, a grant reserves its next bytes, and
 * recording what was written moves the claim forward, so the calls for one claim follow that
 * order. Releasing a claim returns its unwritten rest to the gaps. Once nothing is left to claim,
 * a large rest can be split in two, or a stalled last piece asked for a second time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "net/download_plan.h"

namespace corvane {
namespace {

constexpr uint64_t MIB = 1 << 20;
constexpr uint64_t CHUNK = 8 * MIB;
// The plan gets the time as an argument, so a test reaches "2 s later" by adding to this fixed
// moment instead of sleeping.
const Moment T0{};
using std::chrono::milliseconds;

// Ranges end one past their last byte, so {0, 10} becomes "0-10 ". Comparing strings makes a
// failed check print the offsets.
std::string text(const std::vector<ByteRange>& ranges)
{
    std::string out;
    for (const ByteRange& range : ranges)
        out += std::to_string(range.begin) + "-" + std::to_string(range.end) + " ";
    return out;
}

// Claims until none is left; the ranges in the order they were handed out.
std::vector<ByteRange> claim_all(DownloadPlan& plan)
{
    std::vector<ByteRange> claimed;
    // Ends at the first empty answer. The claims are not released here, so afterwards the ranges
    // count as claimed though no byte of them is written.
    while (const std::optional<Claim> claim = plan.claim_next(T0))
        claimed.push_back(claim->range);
    return claimed;
}

// The constructor takes ranges already on disk in any order. {50, 120}, {0, 10} and {5, 51} on a
// file of 100 bytes merge and are cut to 0-100, which leaves nothing to claim.
TEST(DownloadPlan, ClaimsFollowTheChunksAndSkipWhatIsWritten)
{
    const struct {
        const char* name;
        uint64_t total;
        std::vector<ByteRange> written;
        std::vector<ByteRange> claims;
    } cases[] = {
        {"a fresh file, chunk by chunk", 20000000, {}, {{0, CHUNK}, {CHUNK, 2 * CHUNK}, {2 * CHUNK, 20000000}}},
        {"exactly one chunk", CHUNK, {}, {{0, CHUNK}}},
        {"one byte more", CHUNK + 1, {}, {{0, CHUNK}, {CHUNK, CHUNK + 1}}},
        {"one byte", 1, {}, {{0, 1}}},
        {"a chunk half done goes on at its first missing byte", 20000000, {{0, 3 * MIB}, {CHUNK, 2 * CHUNK}},
         {{3 * MIB, CHUNK}, {2 * CHUNK, 20000000}}},
        {"a hole inside a chunk", 20000000, {{1000, 2000}}, {{0, 1000}, {2000, CHUNK}, {CHUNK, 2 * CHUNK},
                                                            {2 * CHUNK, 20000000}}},
        {"a written range across a chunk border", 20000000, {{CHUNK - 5, CHUNK + 5}},
         {{0, CHUNK - 5}, {CHUNK + 5, 2 * CHUNK}, {2 * CHUNK, 20000000}}},
        {"the last byte missing", 20000000, {{0, 19999999}}, {{19999999, 20000000}}},
        {"everything written", 20000000, {{0, 20000000}}, {}},
        {"written out of order, overlapping and past the end", 100, {{50, 120}, {0, 10}, {5, 51}}, {}},
    };
    for (const auto& c : cases) {
        DownloadPlan plan(c.total, CHUNK, c.written);
        // Has to be read before claim_all, which uses the pieces up.
        EXPECT_EQ(plan.pieces_left(), c.claims.size()) << c.name;
        EXPECT_EQ(text(claim_all(plan)), text(c.claims)) << c.name;
        EXPECT_EQ(plan.gaps(), std::vector<ByteRange>{}) << c.name;
        // Claiming is not writing: a plan whose ranges are all handed out is complete only if
        // there was nothing to claim in the first place.
        EXPECT_EQ(plan.complete(), c.claims.empty()) << c.name;
    }
}

TEST(DownloadPlan, WrittenPiecesJoinAndAReleasedRestIsClaimedAgain)
{
    // The first 1000 bytes are already there, so the first claim starts at 1000 while the second
    // is a whole chunk.
    DownloadPlan plan(20000000, CHUNK, {{0, 1000}});
    const Claim first = *plan.claim_next(T0);
    const Claim second = *plan.claim_next(T0);
    EXPECT_EQ(first, (Claim{1, {1000, CHUNK}, 1000}));
    EXPECT_EQ(second, (Claim{2, {CHUNK, 2 * CHUNK}, CHUNK}));

    // A grant leaves the claim's next byte at 1000 and only notes 500 bytes as being written;
    // recording them moves it to 1500 and clears the note.
    EXPECT_EQ(plan.grant(first.id, 500), (Claim{1, {1000, CHUNK}, 1000, 500}));
    EXPECT_EQ(plan.record_written(first.id, 500, T0), (Claim{1, {1000, CHUNK}, 1500}));
    plan.grant(second.id, 7);
    EXPECT_EQ(plan.record_written(second.id, 7, T0), (Claim{2, {CHUNK, 2 * CHUNK}, CHUNK + 7}));
    plan.grant(first.id, 100);
    EXPECT_EQ(plan.record_written(first.id, 0, T0).next, 1500u) << "a grant not written is handed back";
    EXPECT_EQ(text(plan.written()), text({{0, 1500}, {CHUNK, CHUNK + 7}}));
    EXPECT_EQ(plan.written_bytes(), 1507u);
    // The unwritten rests of both active claims are missing here, because a gap is a range that is
    // neither written nor claimed.
    EXPECT_EQ(text(plan.gaps()), text({{2 * CHUNK, 20000000}}));

    // A worker that stops leaves the rest of its claim to the next one.
    plan.release(second.id);
    // The released rest touches the unclaimed third chunk, so the two show as one gap.
    EXPECT_EQ(text(plan.gaps()), text({{CHUNK + 7, 20000000}}));
    EXPECT_EQ(plan.pieces_left(), 2u);  // cut at the chunk border
    EXPECT_EQ(plan.claim_next(T0)->range, (ByteRange{CHUNK + 7, 2 * CHUNK}));

    // The whole of a claim written: it joins its neighbours.
    EXPECT_EQ(plan.grant(first.id, CHUNK).writing, CHUNK - 1500) << "never past the claim's end";
    plan.record_written(first.id, CHUNK - 1500, T0);
    plan.release(first.id);
    // The 1000 bytes from the start, the first claim's bytes and the 7 bytes of the released claim
    // touch each other and merge into one range.
    EXPECT_EQ(text(plan.written()), text({{0, CHUNK + 7}}));
    EXPECT_FALSE(plan.complete());
}

// Claims every chunk of a file of `chunks` chunks, writes `written[i]` bytes
// of claim i and grants `granted[i]` more; claim i has id i + 1.
DownloadPlan plan_in_progress(uint64_t chunks, const std::vector<uint64_t>& written,
                              const std::vector<uint64_t>& granted = {})
{
    DownloadPlan plan(chunks * CHUNK, CHUNK);
    for (uint64_t i = 0; i < chunks; ++i) {
        const Claim claim = *plan.claim_next(T0);
        // Vectors shorter than `chunks` are fine: claims past their end get nothing written or
        // granted.
        if (i < written.size() && written[i] > 0) {
            plan.grant(claim.id, written[i]);
            // Recording at T0 also sets the moment from which a stall is measured.
            plan.record_written(claim.id, written[i], T0);
        }
        // This grant stays open on purpose: it stands for bytes on their way to the disk when the
        // plan is returned.
        if (i < granted.size() && granted[i] > 0)
            plan.grant(claim.id, granted[i]);
    }
    return plan;
}

// When nothing is left to claim, an idle worker takes the second half of the
// largest rest not yet granted; a rest below 2 MiB stays with its worker.
TEST(DownloadPlan, SplitsTheLargestRestInTwo)
{
    const struct {
        const char* name;
        uint64_t chunks;
        std::vector<uint64_t> written;
        std::vector<uint64_t> granted;
        // The new claim, followed by the range of the old claim as it was before the split.
        std::optional<Split> split;
    } cases[] = {
        {"a chunk not yet begun", 1, {}, {}, Split{{2, {4 * MIB, CHUNK}, 4 * MIB}, {0, CHUNK}}},
        {"the claim with the most left", 2, {6 * MIB, MIB}, {},
         Split{{3, {CHUNK + MIB + 7 * MIB / 2, 2 * CHUNK}, CHUNK + MIB + 7 * MIB / 2}, {CHUNK, 2 * CHUNK}}},
        {"granted bytes stay with their worker", 1, {5 * MIB}, {MIB}, Split{{2, {7 * MIB, CHUNK}, 7 * MIB}, {0, CHUNK}}},
        {"exactly 2 MiB: two halves of 1 MiB", 1, {6 * MIB}, {}, Split{{2, {7 * MIB, CHUNK}, 7 * MIB}, {0, CHUNK}}},
        {"an odd rest: the worker keeps the larger half", 1, {6 * MIB - 1}, {},
         Split{{2, {7 * MIB, CHUNK}, 7 * MIB}, {0, CHUNK}}},
        {"a rest one byte short of 2 MiB", 1, {6 * MIB + 1}, {}, std::nullopt},
        {"2 MiB of which one byte is granted", 1, {6 * MIB}, {1}, std::nullopt},
        {"every claim written to its end", 2, {CHUNK, CHUNK}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        DownloadPlan plan = plan_in_progress(c.chunks, c.written, c.granted);
        // For the odd rest, 6 MiB - 1 are written and 2 MiB + 1 remain: the worker keeps 1 MiB + 1
        // and the new claim starts at 7 MiB. With 5 MiB written and 1 MiB granted, the rest is
        // counted from 6 MiB, which gives 7 MiB again.
        const std::optional<Split> split = plan.split_largest(T0);
        ASSERT_EQ(split.has_value(), c.split.has_value()) << c.name;
        if (!split)
            continue;
        EXPECT_EQ(split->piece, c.split->piece) << c.name;
        EXPECT_EQ(split->from, c.split->from) << c.name;
        EXPECT_EQ(plan.gaps(), std::vector<ByteRange>{}) << c.name << ": every byte is still claimed once";
    }

    // A range still unclaimed goes first; a piece asked for twice is not split.
    DownloadPlan unclaimed(2 * CHUNK, CHUNK);
    unclaimed.claim_next(T0);
    EXPECT_FALSE(unclaimed.split_largest(T0)) << "a range left to claim";
    // The claim's 8 MiB would be enough for a split, so only the second request for them can be
    // what forbids it.
    DownloadPlan twins = plan_in_progress(1, {});
    ASSERT_TRUE(twins.ask_again(T0 + ASK_AGAIN_AFTER));
    EXPECT_FALSE(twins.split_largest(T0)) << "a piece asked for twice";
}

TEST(DownloadPlan, ASplitClaimEndsWhereItWasSplit)
{
    DownloadPlan plan = plan_in_progress(1, {MIB}, {MIB});  // 1 MiB written, 1 MiB on its way to the disk
    // Written and granted bytes reach to 2 MiB, so 6 MiB are free and the cut falls at 5 MiB.
    const Split split = *plan.split_largest(T0);
    EXPECT_EQ(split.piece.range, (ByteRange{5 * MIB, CHUNK}));
    plan.record_written(1, MIB, T0);
    EXPECT_EQ(plan.grant(1, CHUNK).writing, 3 * MIB) << "up to the split, not to the chunk's end";
    EXPECT_EQ(plan.record_written(1, 3 * MIB, T0), (Claim{1, {0, 5 * MIB}, 5 * MIB}));
    EXPECT_EQ(plan.grant(1, 100).writing, 0u);
    plan.record_written(1, 0, T0);
    plan.release(1);
    EXPECT_EQ(plan.gaps(), std::vector<ByteRange>{}) << "the rest is the new claim's";
    EXPECT_TRUE(plan.has_active_claims());
    plan.grant(split.piece.id, 3 * MIB);
    plan.record_written(split.piece.id, 3 * MIB, T0);
    EXPECT_TRUE(plan.complete());
    // The second claim was never released: having been written to its end is enough for it to stop
    // counting as active.
    EXPECT_FALSE(plan.has_active_claims());
}

// A last piece that brought nothing for 2 s is asked for on another
// connection; every other byte must be written first.
TEST(DownloadPlan, AStalledLastPieceIsAskedForAgain)
{
    const struct {
        const char* name;
        std::vector<uint64_t> written;  // of two chunks, the second stalls
        std::vector<uint64_t> granted;
        milliseconds since_progress;
        std::optional<ByteRange> asked;
    } cases[] = {
        {"2 s without a byte", {CHUNK, MIB}, {}, milliseconds(2000), ByteRange{CHUNK + MIB, 2 * CHUNK}},
        {"not yet 2 s", {CHUNK, MIB}, {}, milliseconds(1999), std::nullopt},
        {"another claim still brings bytes", {CHUNK - 1, MIB}, {}, milliseconds(5000), std::nullopt},
        {"a piece on its way to the disk", {CHUNK, MIB}, {0, 1}, milliseconds(5000), std::nullopt},
    };
    for (const auto& c : cases) {
        DownloadPlan plan = plan_in_progress(2, c.written, c.granted);
        // Both claims last made progress at T0. With a single byte of the first chunk missing,
        // even 5 s without progress do not lead to a second request.
        const std::optional<Claim> again = plan.ask_again(T0 + c.since_progress);
        ASSERT_EQ(again.has_value(), c.asked.has_value()) << c.name;
        if (!again)
            continue;
        EXPECT_EQ(again->range, *c.asked) << c.name;
        EXPECT_FALSE(plan.ask_again(T0 + milliseconds(10000))) << c.name << ": only once";
    }
}

// The piece asked for twice goes to whichever connection is granted bytes
// first; the other learns at its next piece that it lost and gets nothing.
TEST(DownloadPlan, TheFirstOfTwoToDeliverKeepsThePiece)
{
    for (const bool again_first : {true, false}) {
        SCOPED_TRACE(again_first ? "the new connection delivers first" : "the stalled one resumes first");
        DownloadPlan plan = plan_in_progress(2, {CHUNK, MIB});
        const Claim again = *plan.ask_again(T0 + ASK_AGAIN_AFTER);
        // The stalled claim was the second one handed out, hence id 2.
        const uint64_t winner = again_first ? again.id : 2, loser = again_first ? 2 : again.id;
        EXPECT_EQ(plan.grant(winner, MIB).writing, MIB);
        // The loser keeps its own range and position, is granted 0 bytes and has the last field,
        // `lost`, set.
        EXPECT_EQ(plan.grant(loser, MIB), (Claim{loser, again_first ? ByteRange{CHUNK, 2 * CHUNK} : again.range,
                                                 CHUNK + MIB, 0, true}));
        // The loser leaves while the winner is still at work. Its release must not turn the shared
        // rest into a gap, or a third worker would fetch it again.
        plan.record_written(loser, 0, T0);
        plan.release(loser);
        EXPECT_EQ(plan.gaps(), std::vector<ByteRange>{}) << "the winner holds the rest";
        plan.record_written(winner, MIB, T0);
        // Of the chunk's 8 MiB, one was written before the stall and one by the winner, so a grant
        // for a whole chunk is cut to 6 MiB.
        EXPECT_EQ(plan.grant(winner, CHUNK).writing, 6 * MIB);
        plan.record_written(winner, 6 * MIB, T0);
        EXPECT_TRUE(plan.complete());
    }

    // A twin that ends before either delivered leaves the other on its own again.
    DownloadPlan plan = plan_in_progress(2, {CHUNK, MIB});
    const Claim again = *plan.ask_again(T0 + ASK_AGAIN_AFTER);
    plan.release(again.id);
    EXPECT_FALSE(plan.grant(2, MIB).lost);
}

}  // namespace
}  // namespace corvane
