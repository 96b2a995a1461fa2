/*
 * Moves a run's shared record through its phases and keeps its failure text. Both set_phase and
 * record_failure log the new phase, then go through store_phase, which refuses to leave an ended
 * run. The message is stored before the Failed phase, so a thread that sees that phase set finds
 * the text.
 */
#include "pipeline/setup_state.h"

#include "base/fault.h"
#include "log/setup_log.h"

namespace corvane {

std::string_view phase_name(Phase phase)
{
    switch (phase) {
    case Phase::Connecting: return "Connecting";
    case Phase::Downloading: return "Downloading";
    case Phase::Extracting: return "Extracting";
    case Phase::Installing: return "Installing";
    case Phase::Launching: return "Launching";
    case Phase::Done: return "Done";
    // Leaves the switch for the shared return, which also names a value outside the enum.
    case Phase::Failed: break;
    }
    return "Failed";
}

Phase phase_from_byte(uint8_t value)
{
    return value > static_cast<uint8_t>(Phase::Failed) ? Phase::Failed : static_cast<Phase>(value);
}

std::optional<std::string> SetupState::failure_message() const
{
    std::lock_guard lock(failure_lock_);
    return failure_message_;
}

DownloadProgress download_progress(SetupState& state)
{
    return {state.bytes_done, state.bytes_total, state.cancel_requested};
}

std::shared_ptr<SetupState> new_setup_state()
{
    return std::make_shared<SetupState>();
}

namespace {

bool is_final(Phase phase)
{
    return phase == Phase::Done || phase == Phase::Failed;
}

// Stores `phase` unless the run has already ended; a move out of Done, or out
// of Failed to anything but Failed, is a fault of the program's own.
void store_phase(SetupState& state, Phase phase)
{
    uint8_t current = state.phase.load();
    // A failed exchange reloads current, so the check runs again on the phase another thread has
    // just stored.
    do {
        const Phase from = phase_from_byte(current);
        // Failed to Failed passes, so a second failure can replace the message; Done to Done is
        // refused.
        if (is_final(from) && !(from == Phase::Failed && phase == Phase::Failed))
            fail_invariant("setup phase moved from " + std::string(phase_name(from)) + " to " +
                           std::string(phase_name(phase)));
    } while (!state.phase.compare_exchange_weak(current, static_cast<uint8_t>(phase)));
}

}  // namespace

void set_phase(SetupState& state, Phase phase)
{
    check_invariant(phase != Phase::Failed, "the Failed phase set without a failure message");
    log_message("phase -> " + std::string(phase_name(phase)));
    store_phase(state, phase);
}

void record_failure(SetupState& state, std::string message)
{
    check_invariant(!message.empty(), "a failure recorded without a message");
    // An early check, before the message is touched; store_phase checks again because the phase
    // may change in between.
    check_invariant(state.current_phase() != Phase::Done, "a failure recorded after the run was done");
    log_message("FAILED: " + message);
    {
        std::lock_guard lock(state.failure_lock_);
        state.failure_message_ = std::move(message);
    }
    log_message("phase -> " + std::string(phase_name(Phase::Failed)));
    store_phase(state, Phase::Failed);
}

}  // namespace corvane
