/*
 * Checks the arithmetic behind the progress bar, its glow and the window's redraw and close
 * decisions, with made-up times in place of a clock. target_progress says where the bar belongs in
 * a phase; advance_progress moves the bar of a ProgressModel towards that target and returns a
 * ProgressFrame to draw. The model carries its state from frame to frame, so a test begins with
 * start_progress and then feeds it rising times, often in the 16 ms steps of a moving bar.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "test_support.h"
#include "window/progress_model.h"
#include "window/theme.h"

namespace corvane {
namespace {

using testing::at;

const Instant T0{};

RunReading reading(Phase phase, uint64_t done = 0, uint64_t total = 0, bool from_payload = false)
{
    return RunReading{static_cast<uint8_t>(phase), done, total, from_payload, false};
}

struct TargetCase {
    const char* what;
    RunReading run;
    // since_phase is the time in the current phase and run_age the time since the run began, in
    // seconds; current is the bar's present value, which a failed run gets back unchanged.
    float since_phase, run_age, current;
    float expected;
};

TEST(ProgressModel, TargetByPhase)
{
    // 1 - 1/e, about 0.632: the share of its way an exponential approach has covered after one
    // time constant. Several cases use exactly that time: 1.2 s for connecting, 45 s for a
    // download of unknown size, 12 s for installing.
    const float e1 = 1.0f - std::exp(-1.0f);
    // A download of known size runs from 0.05 to 0.93, so half the bytes give 0.05 + 0.88 * 0.5 =
    // 0.49, and surplus bytes count as full. Extraction starts from 0 instead. After connecting,
    // an embedded run goes by run_age and not by bytes: 0.85 * 10 / 25 = 0.34 at 10 s, then from
    // 25 s on an approach to 0.99 with a time constant of 15 s.
    const TargetCase cases[] = {
        {"connecting at start", reading(Phase::Connecting), 0, 0, 0, 0.0f},
        {"connecting after one time constant", reading(Phase::Connecting), 1.2f, 1.2f, 0, 0.05f * e1},
        {"half the bytes", reading(Phase::Downloading, 500, 1000), 3, 3, 0, 0.49f},
        {"more bytes than the total", reading(Phase::Downloading, 1200, 1000), 3, 3, 0, 0.93f},
        {"unknown size at start", reading(Phase::Downloading), 0, 5, 0, 0.05f},
        {"unknown size after 45 s", reading(Phase::Downloading), 45, 50, 0, 0.05f + 0.88f * 0.9f * e1},
        {"unknown size much later", reading(Phase::Downloading), 5000, 5000, 0, 0.842f},
        {"extracting half", reading(Phase::Extracting, 50, 100), 1, 1, 0, 0.465f},
        {"extracting, size not yet known", reading(Phase::Extracting), 1, 1, 0, 0.0f},
        {"installing at start", reading(Phase::Installing), 0, 30, 0, 0.93f},
        {"12 s of installing", reading(Phase::Installing), 12, 40, 0, 0.93f + 0.065f * e1},
        {"launching", reading(Phase::Launching), 0, 40, 0.5f, 1.0f},
        {"done", reading(Phase::Done), 3, 40, 0.5f, 1.0f},
        {"failed keeps its value", reading(Phase::Failed), 3, 40, 0.42f, 0.42f},
        {"unknown phase byte reads as failed", RunReading{200, 0, 0, false, false}, 3, 40, 0.42f, 0.42f},
        {"embedded run at 10 s", reading(Phase::Extracting, 10, 100, true), 9, 10, 0, 0.34f},
        {"embedded run at 24.9 s", reading(Phase::Installing, 0, 0, true), 2, 24.9f, 0, 0.8466f},
        {"embedded run at 25 s", reading(Phase::Installing, 0, 0, true), 2, 25, 0, 0.85f},
        {"embedded run at 40 s", reading(Phase::Installing, 0, 0, true), 17, 40, 0, 0.85f + 0.14f * e1},
        {"embedded run while connecting", reading(Phase::Connecting, 0, 0, true), 1.2f, 10, 0, 0.05f * e1},
    };
    for (const TargetCase& c : cases)
        EXPECT_NEAR(target_progress(c.run, c.since_phase, c.run_age, c.current), c.expected, 1e-4f) << c.what;

    EXPECT_NEAR(0.93f + 0.065f * e1, 0.971f, 5e-4f);
    EXPECT_NEAR(0.85f + 0.14f * e1, 0.939f, 1e-3f);
    EXPECT_LT(target_progress(reading(Phase::Installing, 0, 0, true), 100, 120, 0), 0.99f);
}

TEST(ProgressModel, DurationsNeverGoNegative)
{
    EXPECT_FLOAT_EQ(seconds_between(at(5), at(3)), 0.0f);
    EXPECT_FLOAT_EQ(seconds_between(at(3), at(5.25)), 2.25f);
}

TEST(ProgressModel, SmoothsTowardsTheTargetWithACappedStep)
{
    ProgressModel model = start_progress(T0);
    advance_progress(model, at(0.0), reading(Phase::Downloading, 500, 1000), 1.0f);  // the phase is seen: D = 0
    const float before = model.progress;
    // A stalled frame five seconds later moves by the capped step only.
    const ProgressFrame frame = advance_progress(model, at(5.0), reading(Phase::Downloading, 500, 1000), 1.0f);
    // The 0.3 is a rate of 3 per second times a step capped at 0.1 s. Uncapped, 5 s would give
    // exp(-15), and the bar would jump to its target in one frame.
    EXPECT_NEAR(frame.progress, before + (0.49f - before) * (1.0f - std::exp(-0.3f)), 1e-5f);
    // Launching smooths at twice the rate.
    const float gap = 1.0f - frame.progress;
    const ProgressFrame launching = advance_progress(model, at(5.016), reading(Phase::Launching), 1.0f);
    EXPECT_NEAR(launching.progress, frame.progress + gap * (1.0f - std::exp(-0.016f * 6.0f)), 1e-5f);
}

TEST(ProgressModel, NeverMovesBackWithinARun)
{
    ProgressModel model = start_progress(T0);
    double t = 0;
    for (; t < 60; t += 0.016)  // unknown size creeps up
        advance_progress(model, at(t), reading(Phase::Downloading), 1.0f);
    // After 60 s the target for an unknown size is about 0.05 + 0.792 * 0.74 = 0.63, while 10 of
    // 100 bytes ask for only 0.05 + 0.088 = 0.138. The bar must not move at all, hence the exact
    // comparison below.
    const float crept = model.progress;
    EXPECT_GT(crept, 0.3f);
    // The size becomes known at a lower fraction: the bar waits.
    for (int i = 0; i < 100; ++i, t += 0.016)
        EXPECT_EQ(advance_progress(model, at(t), reading(Phase::Downloading, 10, 100), 1.0f).progress, crept);
}

TEST(ProgressModel, InstallingStartsFromItsOwnPhaseClock)
{
    ProgressModel model = start_progress(T0);
    double t = 0;
    for (; t < 30; t += 0.016)
        advance_progress(model, at(t), reading(Phase::Downloading, 100, 100), 1.0f);
    EXPECT_NEAR(model.progress, 0.93f, 1e-3f);
    // Installing must be timed from here. Counted from the start of the run, 42 s would put the
    // target near 0.993 and not 0.971.
    const double installing_from = t;
    for (; t < installing_from + 12; t += 0.016)
        advance_progress(model, at(t), reading(Phase::Installing, 100, 100), 1.0f);
    EXPECT_NEAR(model.progress, 0.971f, 2e-3f);  // the bar trails its target a little
    EXPECT_LT(model.progress, 0.93f + 0.065f * (1.0f - std::exp(-1.0f)));
}

TEST(ProgressModel, FinishedRunClosesMoreThan2Point2SecondsAfterFull)
{
    ProgressModel model = start_progress(T0);
    std::optional<double> full_at, closed_at;
    for (double t = 0; t < 10 && !closed_at; t += 0.016) {
        const ProgressFrame frame = advance_progress(model, at(t), reading(Phase::Done), 1.0f);
        // The close delay is measured from the moment the bar passes 0.995, since a bar that
        // covers a share of the remaining gap in each frame takes long to reach 1 exactly.
        if (!full_at && frame.progress > 0.995f)
            full_at = t;
        if (frame.close_window)
            closed_at = t;
        if (!full_at) {
            EXPECT_FALSE(frame.close_window);
        }
    }
    ASSERT_TRUE(full_at && closed_at);
    EXPECT_GT(*closed_at - *full_at, 2.2);
    // The end of the delay may fall between two frames, so one 16 ms step is allowed on top; the
    // extra 1 ms absorbs rounding.
    EXPECT_LT(*closed_at - *full_at, 2.2 + 0.017);
    // The command is repeated until the window is gone.
    EXPECT_TRUE(advance_progress(model, at(*closed_at + 0.016), reading(Phase::Done), 1.0f).close_window);
}

TEST(ProgressModel, ManualLaunchNeverClosesTheWindow)
{
    ProgressModel model = start_progress(T0);
    RunReading done = reading(Phase::Done);
    done.launch_manually = true;
    for (double t = 0; t < 60; t += 0.05)
        EXPECT_FALSE(advance_progress(model, at(t), done, 1.0f).close_window);
    EXPECT_GT(model.progress, 0.995f);
}

TEST(ProgressModel, FailedRunKeepsItsBarAndFullGlow)
{
    // The frames below take their glow strength from palette(), so the palette is set first. The
    // expected 140 fits a strength of 0.55: 0.55 * 255 = 140.25.
    install_palette(true);
    ProgressModel model = start_progress(T0);
    double t = 0;
    for (; t < 5; t += 0.016)
        advance_progress(model, at(t), reading(Phase::Downloading, 30, 100), palette().glow_strength);
    const float reached = model.progress;
    for (int i = 0; i < 50; ++i, t += 0.016) {
        const ProgressFrame frame = advance_progress(model, at(t), reading(Phase::Failed), palette().glow_strength);
        EXPECT_EQ(frame.progress, reached);
        EXPECT_EQ(frame.glow_alpha, 140);
        EXPECT_EQ(frame.phase, Phase::Failed);
    }
}

// A still frame promises that nothing on the view changes until the record
// does: the window stops drawing then. Every run that still moves says so.
TEST(ProgressModel, StillOnlyWhenNothingMoves)
{
    RunReading manual = reading(Phase::Done);
    manual.launch_manually = true;
    const struct {
        const char* what;
        RunReading run;
        // Working phases are not still even when the bar rests, since their glow goes on. A run
        // that closes itself is not still either, because the close command comes with a later
        // frame.
        bool still_within_10s;
    } cases[] = {
        {"connecting", reading(Phase::Connecting), false},
        {"downloading, size known", reading(Phase::Downloading, 40, 100), false},
        {"downloading, size unknown", reading(Phase::Downloading), false},
        {"installing", reading(Phase::Installing, 100, 100), false},
        {"installing an embedded installer", reading(Phase::Installing, 0, 0, true), false},
        {"launching", reading(Phase::Launching), false},
        {"done, closing itself", reading(Phase::Done), false},
        {"done, to be opened by hand", manual, true},
        {"failed", reading(Phase::Failed), true},
        {"an unknown phase byte reads as failed", RunReading{.phase = 9}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two seconds of downloading come first, so the case's own phase begins with a bar that is
        // already part of the way along.
        ProgressModel model = start_progress(T0);
        for (double t = 0; t < 2; t += 0.016)
            advance_progress(model, at(t), reading(Phase::Downloading, 30, 100), 1.0f);
        std::optional<ProgressFrame> first_still;
        double t = 2;
        for (; t < 12 && !first_still; t += 0.016) {
            const ProgressFrame frame = advance_progress(model, at(t), c.run, 1.0f);
            if (frame.still)
                first_still = frame;
        }
        ASSERT_EQ(first_still.has_value(), c.still_within_10s);
        if (!first_still)
            continue;
        // A minute later, without a frame in between: the same picture.
        const ProgressFrame later = advance_progress(model, at(t + 60), c.run, 1.0f);
        EXPECT_TRUE(later.still);
        EXPECT_NEAR(later.progress, first_still->progress, STILL_GAP);
        EXPECT_EQ(later.glow_alpha, first_still->glow_alpha);
        EXPECT_FALSE(later.close_window);
    }
}

TEST(ProgressModel, RetryResetsTheBarAndThePulse)
{
    ProgressModel model = start_progress(T0);
    for (double t = 0; t < 7; t += 0.016)
        advance_progress(model, at(t), reading(Phase::Failed), 0.55f);
    // A run that fails from the start keeps its bar at 0, so a value is put in by hand for the
    // restart to clear.
    model.progress = 0.6f;
    restart_progress(model, at(7));
    EXPECT_EQ(model.progress, 0.0f);
    EXPECT_EQ(model.last_phase, 0);
    EXPECT_FALSE(model.done_since);
    const ProgressFrame frame = advance_progress(model, at(7), reading(Phase::Connecting), 0.55f);
    // The glow is dimmest at age 0, so this byte shows that the pulse restarted with the run and
    // did not go on from the 7 s before.
    EXPECT_EQ(frame.glow_alpha, 45);  // dimmest
    EXPECT_EQ(frame.phase, Phase::Connecting);
    EXPECT_FLOAT_EQ(frame.run_age, 0.0f);
    EXPECT_FLOAT_EQ(frame.progress, 0.0f);
}

TEST(ProgressModel, GlowByteRanges)
{
    const struct {
        float strength;
        int low, high;
    } palettes[] = {{0.55f, 45, 140}, {1.0f, 82, 255}};
    for (const auto& p : palettes) {
        int low = 255, high = 0;
        // Steps of 10 ms are finer than the glow's own, and 9 s take in both its dimmest point at
        // age 0 and its fullest at 2.25 s.
        for (float age = 0; age < 9.0f; age += 0.01f) {
            const int byte = glow_alpha_byte(glow_pulse(uint8_t(Phase::Installing), age), p.strength);
            low = std::min(low, byte);
            high = std::max(high, byte);
        }
        EXPECT_EQ(low, p.low);
        EXPECT_EQ(high, p.high);
        EXPECT_EQ(glow_alpha_byte(glow_pulse(uint8_t(Phase::Connecting), 0.0f), p.strength), p.low);
        EXPECT_EQ(glow_alpha_byte(glow_pulse(uint8_t(Phase::Connecting), 2.25f), p.strength), p.high);
        // Done and Failed are at full strength at age 0, where a working phase is at its dimmest.
        EXPECT_EQ(glow_alpha_byte(glow_pulse(uint8_t(Phase::Done), 0.0f), p.strength), p.high);
        EXPECT_EQ(glow_alpha_byte(glow_pulse(uint8_t(Phase::Failed), 0.0f), p.strength), p.high);
    }
}

// While a download holds still only the glow moves: once the bar has come
// to rest the window is looked at again at the glow's next step, not every
// 16 ms, and the glow changes at most 12 times a second, yet still breathes
// from its dimmest to full. A bar on its way is looked at every 16 ms.
TEST(ProgressModel, ARestingBarIsLookedAtOnlyAtTheGlowsSteps)
{
    ProgressModel model = start_progress(T0);
    const RunReading held = reading(Phase::Downloading, 40, 100);
    double t = 0;
    ProgressFrame frame = advance_progress(model, at(t), held, 0.55f);
    EXPECT_EQ(frame.next_frame, REDRAW_INTERVAL) << "the bar is on its way";
    // 40 of 100 bytes ask for 0.05 + 0.88 * 0.4 = 0.402. Once the bar rests there, next_frame is
    // no longer REDRAW_INTERVAL and the loop ends; the 10 s limit keeps a bar that does not come
    // to rest from hanging the test.
    while (frame.next_frame == REDRAW_INTERVAL && t < 10) {
        t += 0.016;
        frame = advance_progress(model, at(t), held, 0.55f);
    }
    ASSERT_LT(t, 10) << "the bar comes to rest";
    EXPECT_FALSE(frame.still) << "the glow still moves";

    // One breath, frame by frame as the window would draw them.
    int frames = 0, low = 255, high = 0;
    const double rested = t;
    while (t < rested + GLOW_PULSE_PERIOD) {
        // Twelve steps a second are 83.3 ms apart, which makes 84 when rounded up to whole
        // milliseconds. Time then moves on by exactly the wait the frame asked for.
        EXPECT_LE(frame.next_frame.count(), 84);
        t += double(frame.next_frame.count()) / 1000;
        frame = advance_progress(model, at(t), held, 0.55f);
        ++frames;
        low = std::min<int>(low, frame.glow_alpha);
        high = std::max<int>(high, frame.glow_alpha);
    }
    EXPECT_LE(frames, int(GLOW_PULSE_PERIOD * GLOW_STEPS_PER_SECOND) + 1);
    EXPECT_EQ(low, 45);
    EXPECT_EQ(high, 140);
    const uint8_t working = uint8_t(Phase::Downloading);
    // Steps fall on multiples of 1/12 s: 1.0 * 12 = 12 and 1.07 * 12 = 12.84 lie in step 12, while
    // 1.09 * 12 = 13.08 lies in step 13.
    EXPECT_EQ(glow_pulse(working, 1.0f), glow_pulse(working, 1.07f)) << "the glow holds within a step";
    EXPECT_NE(glow_pulse(working, 1.0f), glow_pulse(working, 1.09f)) << "and moves at the next";

    // More bytes arrive: the bar moves again, and is looked at every 16 ms.
    frame = advance_progress(model, at(t + 0.05), reading(Phase::Downloading, 60, 100), 0.55f);
    EXPECT_EQ(frame.next_frame, REDRAW_INTERVAL);
}

}  // namespace
}  // namespace corvane
