#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "pipeline/download.h"

namespace corvane {
namespace {

TEST(Download, TotalFromContentRange)
{
    const struct {
        std::string value;
        std::optional<uint64_t> total;
    } cases[] = {
        {"bytes 0-0/104857600", 104857600},
        {"bytes 0-0/1", 1},
        {"bytes 0-0/+42", 42},
        {"42", 42},  // no "/": the whole value
        {"bytes 0-0/18446744073709551615", 18446744073709551615u},
        {"bytes 0-0/18446744073709551616", std::nullopt},
        {"bytes 0-0/*", std::nullopt},
        {"bytes 0-0/", std::nullopt},
        {"bytes 0-0/12 ", std::nullopt},
        {"bytes 0-0/-1", std::nullopt},
        {"bytes 0-0/1/2", 2},
        {"bytes 0-0/\x7F" "1", std::nullopt},
        {"bytes \xC3\xA9 0-0/5", std::nullopt},  // not plain ASCII
    };
    for (const auto& c : cases)
        EXPECT_EQ(content_range_total(c.value), c.total) << c.value;
}

TEST(Download, RangedOnlyWithAKnownSizeAndTwoConnections)
{
    EXPECT_TRUE(use_ranged_download(1, 2));
    EXPECT_TRUE(use_ranged_download(100 << 20, 8));
    EXPECT_FALSE(use_ranged_download(std::nullopt, 8));
    EXPECT_FALSE(use_ranged_download(0, 8));
    EXPECT_FALSE(use_ranged_download(100 << 20, 1));
    EXPECT_FALSE(use_ranged_download(100 << 20, 0));
}

TEST(Download, ChunkCounts)
{
    EXPECT_EQ(CHUNK_SIZE, 8388608u);
    EXPECT_EQ(chunk_count(1), 1u);
    EXPECT_EQ(chunk_count(8388608), 1u);
    EXPECT_EQ(chunk_count(8388609), 2u);
    EXPECT_EQ(chunk_count(100 << 20), 13u);
    EXPECT_EQ(chunk_count(18446744073709551615u), 2199023255552u);
}

TEST(Download, WorkersAreJoinedInStartOrder)
{
    const auto worker = [](int delay_ms, std::optional<std::string> failure) {
        return spawn_task([delay_ms, failure]() -> Status {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            if (failure)
                return Failure{*failure};
            return {};
        });
    };
    SetupState state;

    // The first started worker fails last in time, yet its message wins.
    std::vector<JoinHandle<Status>> workers;
    workers.push_back(worker(0, std::nullopt));
    workers.push_back(worker(150, std::string("Download failed: cancelled")));
    workers.push_back(worker(0, std::string("Download failed: connection closed mid-chunk")));
    EXPECT_EQ(join_workers(workers, state).message(), "Download failed: cancelled");

    // A crashed worker is a candidate like any other.
    workers.clear();
    workers.push_back(spawn_task([]() -> Status { throw std::runtime_error("out of buffers"); }));
    const uint64_t crashed = workers.back().id();
    workers.push_back(worker(0, std::string("Download failed: cancelled")));
    EXPECT_EQ(join_workers(workers, state).message(),
              "A download task crashed: task " + std::to_string(crashed) + " panicked with message out of buffers");

    workers.clear();
    workers.push_back(spawn_task([]() -> Status { throw 42; }));
    EXPECT_EQ(join_workers(workers, state).message(),
              "A download task crashed: task " + std::to_string(workers.back().id()) + " panicked");

    // No failure: cancelled if asked to, else success.
    workers.clear();
    workers.push_back(worker(0, std::nullopt));
    EXPECT_TRUE(join_workers(workers, state).ok());
    state.cancel_requested.store(true);
    workers.clear();
    workers.push_back(worker(0, std::nullopt));
    EXPECT_EQ(join_workers(workers, state).message(), "Download cancelled.");
}

}  // namespace
}  // namespace corvane
