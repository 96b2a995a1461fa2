#include "window/progress_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane {
namespace {

constexpr uint8_t byte_of(Phase phase)
{
    return static_cast<uint8_t>(phase);
}

// The run's age at the start of the glow's current step.
float glow_step_start(float run_age)
{
    return std::floor(run_age * GLOW_STEPS_PER_SECOND) / GLOW_STEPS_PER_SECOND;
}

// 1 − e^(−t ÷ tau): how far an exponential approach has come after t.
float approach(float t, float tau)
{
    return 1.0f - std::exp(-t / tau);
}

}  // namespace

ProgressModel start_progress(Instant now)
{
    return ProgressModel{.last_frame = now, .phase_started = now, .run_started = now, .done_since = std::nullopt};
}

void restart_progress(ProgressModel& model, Instant now)
{
    model.phase_started = now;
    model.run_started = now;
    model.progress = 0.0f;
    model.last_phase = 0;
    model.done_since.reset();
}

float seconds_between(Instant earlier, Instant later)
{
    if (later <= earlier)
        return 0.0f;
    const auto span = later - earlier;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(span);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(span - whole);
    return float(whole.count()) + float(nanos.count()) / 1e9f;
}

float target_progress(const RunReading& run, float since_phase, float run_age, float current)
{
    const uint8_t raw = run.phase;
    const uint8_t phase = std::min(raw, byte_of(Phase::Failed));
    if (run.from_payload && (phase == byte_of(Phase::Extracting) || phase == byte_of(Phase::Installing))) {
        // Copying out and running an embedded installer report no progress
        // of their own: a clock-driven bar that never quite arrives.
        if (run_age < PAYLOAD_LINEAR_SECONDS)
            return PAYLOAD_LINEAR_PART * run_age / PAYLOAD_LINEAR_SECONDS;
        return PAYLOAD_LINEAR_PART +
               PAYLOAD_TAIL * approach(run_age - PAYLOAD_LINEAR_SECONDS, PAYLOAD_TAIL_TIME_CONSTANT);
    }

    const float fraction =
        run.bytes_total > 0 ? std::min(float(double(run.bytes_done) / double(run.bytes_total)), 1.0f) : 0.0f;
    switch (raw) {
    case byte_of(Phase::Connecting):
        return CONNECTING_CEILING * approach(since_phase, CONNECTING_TIME_CONSTANT);
    case byte_of(Phase::Downloading): {
        const float f = run.bytes_total > 0
                            ? fraction
                            : UNKNOWN_SIZE_CEILING * approach(since_phase, UNKNOWN_SIZE_TIME_CONSTANT);
        return DOWNLOAD_BASE + DOWNLOAD_SPAN * f;
    }
    case byte_of(Phase::Extracting):
        return EXTRACT_SPAN * fraction;
    case byte_of(Phase::Installing):
        return INSTALL_BASE + INSTALL_SPAN * approach(since_phase, INSTALL_TIME_CONSTANT);
    case byte_of(Phase::Launching):
    case byte_of(Phase::Done):
        return 1.0f;
    default:  // failed: the bar stays where it was
        return current;
    }
}

float glow_pulse(uint8_t raw_phase, float run_age)
{
    if (raw_phase >= byte_of(Phase::Done))
        return 1.0f;
    const float wave =
        0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * glow_step_start(run_age) / GLOW_PULSE_PERIOD);
    return GLOW_PULSE_LOW + (1.0f - GLOW_PULSE_LOW) * wave;
}

uint8_t glow_alpha_byte(float pulse, float glow_strength)
{
    return uint8_t(std::clamp(std::round(pulse * glow_strength * 255.0f), 0.0f, 255.0f));
}

ProgressFrame advance_progress(ProgressModel& model, Instant now, const RunReading& run, float glow_strength)
{
    const float dt = seconds_between(model.last_frame, now);
    model.last_frame = now;

    const uint8_t phase = std::min(run.phase, byte_of(Phase::Failed));
    if (phase != model.last_phase) {
        model.last_phase = phase;
        model.phase_started = now;
    }
    const float step = std::min(dt, MAX_FRAME_STEP);
    const float since_phase = seconds_between(model.phase_started, now);
    const float run_age = seconds_between(model.run_started, now);

    const float target = target_progress(run, since_phase, run_age, model.progress);
    const bool finishing = phase == byte_of(Phase::Launching) || phase == byte_of(Phase::Done);
    const float rate = finishing ? FINISHING_SMOOTHING_RATE : SMOOTHING_RATE;
    model.progress += std::max(target - model.progress, 0.0f) * (1.0f - std::exp(-step * rate));

    bool close_window = false;
    if (run.phase == byte_of(Phase::Done) && !run.launch_manually && model.progress > FINISHED_THRESHOLD) {
        if (!model.done_since)
            model.done_since = now;
        close_window = seconds_between(*model.done_since, now) > AUTO_CLOSE_DELAY;
    }

    // A failed run shows no bar and a steady glow; a run finished by hand
    // shows a full bar once it has arrived. Every other view moves or closes.
    const bool still = phase == byte_of(Phase::Failed) ||
                       (phase == byte_of(Phase::Done) && run.launch_manually && 1.0f - model.progress < STILL_GAP);

    // The bar at its target moves no more than the record does, which a
    // frame at the glow's next step reads soon enough.
    std::chrono::milliseconds next_frame = REDRAW_INTERVAL;
    if (run.phase < byte_of(Phase::Done) && std::abs(target - model.progress) < STILL_GAP) {
        const float to_next_step = glow_step_start(run_age) + 1.0f / GLOW_STEPS_PER_SECOND - run_age;
        next_frame = std::chrono::milliseconds(std::max(1L, std::lround(std::ceil(to_next_step * 1000.0f))));
    }

    return ProgressFrame{
        .phase = static_cast<Phase>(phase),
        .progress = model.progress,
        .glow_alpha = glow_alpha_byte(glow_pulse(run.phase, run_age), glow_strength),
        .run_age = seconds_between(model.run_started, model.last_frame),
        .close_window = close_window,
        .still = still,
        .next_frame = next_frame,
    };
}

}  // namespace corvane
