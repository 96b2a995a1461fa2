// The setup window's progress model: turns what the current run's record
// says (phase, byte counters, flags) into a bar that rises smoothly, never
// moves backwards within a run and never overtakes what is known; plus the
// slow pulse of the bottom glow and the moment the window closes itself.
// Plain values and a clock reading in, numbers out: no toolkit here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "pipeline/setup_state.h"

namespace corvane {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(16);
inline constexpr float MAX_FRAME_STEP = 0.1f;          // s; after a stall the bar catches up gently
inline constexpr float SMOOTHING_RATE = 3.0f;          // per second
inline constexpr float FINISHING_SMOOTHING_RATE = 6.0f;  // in Launching and Done
inline constexpr float CONNECTING_CEILING = 0.05f;
inline constexpr float CONNECTING_TIME_CONSTANT = 1.2f;
inline constexpr float DOWNLOAD_BASE = 0.05f;
inline constexpr float DOWNLOAD_SPAN = 0.88f;
inline constexpr float UNKNOWN_SIZE_CEILING = 0.9f;  // of the download span
inline constexpr float UNKNOWN_SIZE_TIME_CONSTANT = 45.0f;
inline constexpr float EXTRACT_SPAN = 0.93f;
inline constexpr float INSTALL_BASE = 0.93f;
inline constexpr float INSTALL_SPAN = 0.065f;
inline constexpr float INSTALL_TIME_CONSTANT = 12.0f;
inline constexpr float PAYLOAD_LINEAR_PART = 0.85f;
inline constexpr float PAYLOAD_LINEAR_SECONDS = 25.0f;
inline constexpr float PAYLOAD_TAIL = 0.14f;
inline constexpr float PAYLOAD_TAIL_TIME_CONSTANT = 15.0f;
inline constexpr float GLOW_PULSE_PERIOD = 4.5f;
inline constexpr float GLOW_PULSE_LOW = 0.32f;
// The pulse moves in steps: a breathing glow is a picture that changes this
// often a second, and the window draws only the frames whose picture changed.
inline constexpr float GLOW_STEPS_PER_SECOND = 12.0f;
inline constexpr float FINISHED_THRESHOLD = 0.995f;
inline constexpr float AUTO_CLOSE_DELAY = 2.2f;
inline constexpr float STILL_GAP = 0.0005f;  // under half a pixel of the widest bar

// What one frame reads from the current record, each field one atomic load.
struct RunReading {
    uint8_t phase = 0;  // the stored byte; above 6 means Failed
    uint64_t bytes_done = 0;
    uint64_t bytes_total = 0;  // 0: unknown
    bool from_payload = false;
    bool launch_manually = false;
};

struct ProgressModel {
    Instant last_frame;
    Instant phase_started;  // when the current record's phase was last seen to change
    Instant run_started;    // window creation or the latest retry
    std::optional<Instant> done_since;  // first frame a finished run qualified for closing
    float progress = 0.0f;  // displayed, 0..1
    uint8_t last_phase = 0;
};

// What the frame shows and does.
struct ProgressFrame {
    Phase phase;        // the record's phase, above 6 read as Failed
    float progress;
    uint8_t glow_alpha;
    float run_age;      // seconds from the start of the run to this frame
    bool close_window;  // a finished run has waited long enough: close now
    bool still;         // nothing on the view moves until the record or the user changes it
    // Unless still, the next frame: at the redraw interval while the bar
    // moves, at the glow's next step while only the glow does.
    std::chrono::milliseconds next_frame;
};

ProgressModel start_progress(Instant now);

// A fresh run in place of the current one: the bar goes back to 0 (the only
// way it ever moves down) and the pulse starts again at its dimmest.
void restart_progress(ProgressModel& model, Instant now);

// One frame at `now`.
ProgressFrame advance_progress(ProgressModel& model, Instant now, const RunReading& run, float glow_strength);

// Seconds from `earlier` to `later` as a 32-bit float; 0 when `later` is earlier.
float seconds_between(Instant earlier, Instant later);

// Where the bar is heading: `since_phase` and `run_age` in seconds,
// `current` the displayed progress (kept while the run has failed).
float target_progress(const RunReading& run, float since_phase, float run_age, float current);

// 0.32..1.0: a slow breathing while the run works (in GLOW_STEPS_PER_SECOND
// steps), full once it has ended.
float glow_pulse(uint8_t raw_phase, float run_age);

// pulse × strength × 255, rounded half away from zero, clamped to a byte.
uint8_t glow_alpha_byte(float pulse, float glow_strength);

}  // namespace corvane
