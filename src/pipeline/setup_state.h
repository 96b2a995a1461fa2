// The record one installation run shares between its worker, its download
// tasks and the window. One record per run; a retry creates a new one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/download_progress.h"

namespace corvane {

// Fixed values: the window compares phases by order and stores the raw byte.
enum class Phase : uint8_t {
    Connecting = 0,
    Downloading = 1,
    Extracting = 2,
    Installing = 3,
    Launching = 4,
    Done = 5,
    Failed = 6,
};

// "Connecting", "Downloading", … as written in the log.
std::string_view phase_name(Phase phase);

// Any stored value above 6 reads as Failed.
Phase phase_from_byte(uint8_t value);

struct SetupState {
    // Increased by atomic add; back to 0 only when a resumed download that
    // failed its check is fetched again from its first byte.
    std::atomic<uint64_t> bytes_done{0};
    std::atomic<uint64_t> bytes_total{0};  // 0: unknown
    std::atomic<uint8_t> phase{static_cast<uint8_t>(Phase::Connecting)};  // written by set_phase only
    std::atomic<bool> cancel_requested{false};
    std::atomic<bool> from_payload{false};
    std::atomic<bool> is_upgrade{false};
    std::atomic<bool> launch_manually{false};

    Phase current_phase() const { return phase_from_byte(phase.load()); }

    // A copy of the failure message, taken under its lock.
    std::optional<std::string> failure_message() const;

private:
    friend void record_failure(SetupState& state, std::string message);
    mutable std::mutex failure_lock_;
    std::optional<std::string> failure_message_;  // guarded by failure_lock_
};

std::shared_ptr<SetupState> new_setup_state();

// The record's counters and cancel request, as a download moves and heeds them.
DownloadProgress download_progress(SetupState& state);

// Logs "phase -> {phase}", then stores the phase. Failed is set only by
// record_failure, and nothing moves out of Done or Failed: either is an
// internal fault (fail_invariant), never a silent state.
void set_phase(SetupState& state, Phase phase);

// Logs "FAILED: {message}", stores the message (dropping any earlier one),
// then moves the phase to Failed. An empty message, or a run already Done,
// is an internal fault.
void record_failure(SetupState& state, std::string message);

}  // namespace corvane
