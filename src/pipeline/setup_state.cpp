#include "pipeline/setup_state.h"

#include "main/setup_log.h"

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

std::shared_ptr<SetupState> new_setup_state()
{
    return std::make_shared<SetupState>();
}

void set_phase(SetupState& state, Phase phase)
{
    log_message("phase -> " + std::string(phase_name(phase)));
    state.phase.store(static_cast<uint8_t>(phase));
}

void record_failure(SetupState& state, std::string message)
{
    log_message("FAILED: " + message);
    {
        std::lock_guard lock(state.failure_lock_);
        state.failure_message_ = std::move(message);
    }
    set_phase(state, Phase::Failed);
}

}  // namespace corvane
