#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pipeline/setup_state.h"
#include "test_support.h"

namespace corvane {
namespace {

TEST(SetupState, NewRecordStartsAtConnectingWithNothingSet)
{
    const auto state = new_setup_state();
    EXPECT_EQ(state->current_phase(), Phase::Connecting);
    EXPECT_EQ(state->bytes_done.load(), 0u);
    EXPECT_EQ(state->bytes_total.load(), 0u);
    EXPECT_FALSE(state->cancel_requested || state->from_payload || state->is_upgrade || state->launch_manually);
    EXPECT_FALSE(state->failure_message().has_value());
}

TEST(SetupState, PhaseNamesAndStoredValues)
{
    const char* names[] = {"Connecting", "Downloading", "Extracting", "Installing", "Launching", "Done", "Failed"};
    for (uint8_t value = 0; value <= 6; ++value) {
        EXPECT_EQ(phase_name(static_cast<Phase>(value)), names[value]);
        EXPECT_EQ(phase_from_byte(value), static_cast<Phase>(value));
    }
    EXPECT_EQ(phase_from_byte(7), Phase::Failed);
    EXPECT_EQ(phase_from_byte(255), Phase::Failed);
}

TEST(SetupState, PhaseChangesAndFailuresAreLoggedFirst)
{
    testing::ScopedTempDir temp;
    const auto state = new_setup_state();
    set_phase(*state, Phase::Downloading);
    record_failure(*state, "first");
    record_failure(*state, "Download failed: connection closed mid-chunk");

    EXPECT_EQ(state->current_phase(), Phase::Failed);
    EXPECT_EQ(state->failure_message(), "Download failed: connection closed mid-chunk");

    const std::string log = temp.read_log();
    const char* expected[] = {"] phase -> Downloading\r\n", "] FAILED: first\r\n", "] phase -> Failed\r\n",
                              "] FAILED: Download failed: connection closed mid-chunk\r\n", "] phase -> Failed\r\n"};
    size_t position = 0;
    for (const char* line : expected) {
        position = log.find(line, position);
        ASSERT_NE(position, std::string::npos) << line << " in order in:\n" << log;
    }
}

// A run that has ended stays ended, and Failed always carries its message:
// any other move is reported as an internal fault, not stored.
TEST(SetupStateDeathTest, ImpossibleMovesAreInternalFaults)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        Phase reached;  // Done, or Failed through record_failure
        void (*move)(SetupState&);
        const char* fault;
    } cases[] = {
        {Phase::Done, [](SetupState& s) { set_phase(s, Phase::Downloading); }, "setup phase moved from Done to Downloading"},
        {Phase::Done, [](SetupState& s) { set_phase(s, Phase::Done); }, "setup phase moved from Done to Done"},
        {Phase::Done, [](SetupState& s) { record_failure(s, "late"); }, "a failure recorded after the run was done"},
        {Phase::Failed, [](SetupState& s) { set_phase(s, Phase::Installing); }, "setup phase moved from Failed to Installing"},
        {Phase::Failed, [](SetupState& s) { set_phase(s, Phase::Done); }, "setup phase moved from Failed to Done"},
        {Phase::Connecting, [](SetupState& s) { set_phase(s, Phase::Failed); }, "the Failed phase set without a failure message"},
        {Phase::Connecting, [](SetupState& s) { record_failure(s, ""); }, "a failure recorded without a message"},
    };
    for (const auto& c : cases) {
        testing::ScopedTempDir temp;
        const auto state = new_setup_state();
        if (c.reached == Phase::Done)
            set_phase(*state, Phase::Done);
        if (c.reached == Phase::Failed)
            record_failure(*state, "Download failed");
        EXPECT_EXIT(c.move(*state), ::testing::ExitedWithCode(3), c.fault) << c.fault;
        EXPECT_EQ(state->current_phase(), c.reached) << c.fault;
    }
}

// Run under ThreadSanitizer as well: the counters and the message are
// shared by download tasks, the worker and the window at once.
TEST(SetupState, ConcurrentWritersAndReaders)
{
    testing::ScopedTempDir temp;
    const auto state = new_setup_state();
    constexpr int WRITERS = 8;
    constexpr uint64_t ADDS = 20000;

    std::vector<std::thread> threads;
    for (int t = 0; t < WRITERS; ++t) {
        threads.emplace_back([&state, t] {
            for (uint64_t i = 0; i < ADDS; ++i)
                state->bytes_done.fetch_add(3);
            record_failure(*state, "writer " + std::to_string(t));
        });
    }
    uint64_t last_seen = 0;
    bool went_backwards = false;
    while (state->bytes_done.load() < WRITERS * ADDS * 3) {
        const uint64_t now = state->bytes_done.load();
        went_backwards = went_backwards || now < last_seen;
        last_seen = now;
        if (state->current_phase() == Phase::Failed) {
            EXPECT_TRUE(state->failure_message().has_value());
        }
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_FALSE(went_backwards);
    EXPECT_EQ(state->bytes_done.load(), WRITERS * ADDS * 3);
    const std::optional<std::string> message = state->failure_message();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->rfind("writer ", 0), 0u);
}

}  // namespace
}  // namespace corvane
