/*
 * Drives write_in_chunks with writers that record their calls or fail on demand, so no disk is
 * needed. SetupState is the shared channel: the copy adds to bytes_done and obeys
 * cancel_requested, while the writer lambdas read or set them in the middle of a run. Together the
 * cases fix the order for a chunk: look for a cancel, write, then count the bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/payload.h"

namespace corvane {
namespace {

// Where each chunk handed to the writer began in the payload, and its size.
struct Write {
    size_t offset;
    size_t size;
    friend bool operator==(const Write&, const Write&) = default;
};

constexpr size_t CHUNK = PAYLOAD_CHUNK_SIZE;

TEST(PayloadChunks, ChunksComeStraightFromThePayloadInOrder)
{
    // The sizes lie on both sides of a chunk border; an empty payload succeeds without a single
    // call of the writer.
    const struct {
        size_t size;
        std::vector<Write> writes;
    } cases[] = {
        {1, {{0, 1}}},
        {CHUNK - 1, {{0, CHUNK - 1}}},
        {CHUNK, {{0, CHUNK}}},
        {CHUNK + 1, {{0, CHUNK}, {CHUNK, 1}}},
        {2 * CHUNK + 7, {{0, CHUNK}, {CHUNK, CHUNK}, {2 * CHUNK, 7}}},
        {0, {}},
    };
    for (const auto& c : cases) {
        const std::string payload(c.size, 'x');
        SetupState state;
        std::vector<Write> writes;
        std::vector<uint64_t> done_before_each;
        const Status copied = write_in_chunks(payload, state, [&](std::string_view chunk) {
            // The offset is a pointer difference, so it matches only if the chunk is a view into
            // payload and not a copy.
            writes.push_back({static_cast<size_t>(chunk.data() - payload.data()), chunk.size()});
            done_before_each.push_back(state.bytes_done.load());
            return Status{};
        });
        EXPECT_TRUE(copied.ok()) << c.size;
        EXPECT_EQ(writes, c.writes) << c.size;
        EXPECT_EQ(state.bytes_done.load(), c.size);
        for (size_t i = 0; i < writes.size(); ++i)
            EXPECT_EQ(done_before_each[i], writes[i].offset) << "progress counts written chunks only";
    }
}

TEST(PayloadChunks, CancelIsSeenBeforeEachChunk)
{
    // Three chunks, so that one is still left for the cancel to stop after the second write.
    const std::string payload(2 * CHUNK + 1, 'x');
    for (size_t cancel_after : {0, 1, 2}) {
        SetupState state;
        state.cancel_requested.store(cancel_after == 0);
        size_t writes = 0;
        const Status copied = write_in_chunks(payload, state, [&](std::string_view) {
            if (++writes == cancel_after)
                state.cancel_requested.store(true);  // the window asks to stop during this write
            return Status{};
        });
        ASSERT_FALSE(copied.ok());
        EXPECT_EQ(copied.message(), "Cancelled.");
        EXPECT_EQ(writes, cancel_after);
        EXPECT_EQ(state.bytes_done.load(), cancel_after * CHUNK);
    }
}

TEST(PayloadChunks, WriteErrorStopsTheCopy)
{
    // The payload needs two chunks, so a count of one write shows that the error ended the copy.
    // The failed chunk is not added to bytes_done.
    const std::string payload(CHUNK + 1, 'x');
    SetupState state;
    size_t writes = 0;
    const Status copied = write_in_chunks(payload, state, [&](std::string_view) {
        ++writes;
        return Status{Failure{"There is not enough space on the disk. (os error 112)"}};
    });
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.message(), "Could not write the installer to disk: There is not enough space on the disk. (os error 112)");
    EXPECT_EQ(writes, 1u);
    EXPECT_EQ(state.bytes_done.load(), 0u);
}

}  // namespace
}  // namespace corvane
