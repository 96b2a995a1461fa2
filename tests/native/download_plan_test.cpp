#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/download_plan.h"

namespace corvane {
namespace {

constexpr uint64_t MIB = 1 << 20;
constexpr uint64_t CHUNK = 8 * MIB;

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
    while (const std::optional<Claim> claim = plan.claim_next())
        claimed.push_back(claim->range);
    return claimed;
}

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
        EXPECT_EQ(plan.pieces_left(), c.claims.size()) << c.name;
        EXPECT_EQ(text(claim_all(plan)), text(c.claims)) << c.name;
        EXPECT_EQ(plan.gaps(), std::vector<ByteRange>{}) << c.name;
        EXPECT_EQ(plan.complete(), c.claims.empty()) << c.name;
    }
}

TEST(DownloadPlan, WrittenPiecesJoinAndAReleasedRestIsClaimedAgain)
{
    DownloadPlan plan(20000000, CHUNK, {{0, 1000}});
    const Claim first = *plan.claim_next();
    const Claim second = *plan.claim_next();
    EXPECT_EQ(first, (Claim{1, {1000, CHUNK}, 1000}));
    EXPECT_EQ(second, (Claim{2, {CHUNK, 2 * CHUNK}, CHUNK}));

    EXPECT_EQ(plan.record_written(first.id, 500), (Claim{1, {1000, CHUNK}, 1500}));
    EXPECT_EQ(plan.record_written(second.id, 7), (Claim{2, {CHUNK, 2 * CHUNK}, CHUNK + 7}));
    EXPECT_EQ(plan.record_written(first.id, 0).next, 1500u);
    EXPECT_EQ(text(plan.written()), text({{0, 1500}, {CHUNK, CHUNK + 7}}));
    EXPECT_EQ(plan.written_bytes(), 1507u);
    EXPECT_EQ(text(plan.gaps()), text({{2 * CHUNK, 20000000}}));

    // A worker that stops leaves the rest of its claim to the next one.
    plan.release(second.id);
    EXPECT_EQ(text(plan.gaps()), text({{CHUNK + 7, 20000000}}));
    EXPECT_EQ(plan.pieces_left(), 2u);  // cut at the chunk border
    EXPECT_EQ(plan.claim_next()->range, (ByteRange{CHUNK + 7, 2 * CHUNK}));

    // The whole of a claim written: it joins its neighbours.
    plan.record_written(first.id, CHUNK - 1500);
    plan.release(first.id);
    EXPECT_EQ(text(plan.written()), text({{0, CHUNK + 7}}));
    EXPECT_FALSE(plan.complete());
}

}  // namespace
}  // namespace corvane
