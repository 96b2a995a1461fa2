// One installation run, from nothing to a running product: the work folder,
// the installer (embedded or downloaded and verified), the silent install,
// clean-up, and the launch of the installed product. Progress goes only into
// the run's SetupState and the setup log; the outcome is success or one
// user-facing message. Nothing here shows anything or ends the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "net/http_client.h"
#include "pipeline/setup_state.h"

namespace corvane {

// Download connections of a windowed or silent run.
inline constexpr uint64_t RUN_CONNECTIONS = 8;

// How long a started product gets before the run reports success.
inline constexpr std::chrono::milliseconds LAUNCH_SETTLE_TIME{600};

// What the person running the setup asked for on the command line; every
// run of the process gets it.
struct RunOptions {
    std::optional<std::string> url_override;  // --url: the installer's address instead of the manifest's
    bool allow_downgrade = false;              // --allow-downgrade: an older installer may replace a newer install
};

// Carries one run. `silent` skips the launch of the installed product.
Status run_pipeline(const RunOptions& options, const std::shared_ptr<SetupState>& state, uint64_t connections,
                    bool silent, const HttpSettings& settings = {});

// Starts a detached thread that carries one run for the window (run_worker).
// A thread that cannot be created is an internal fault.
void start_worker(std::shared_ptr<SetupState> state, RunOptions options);

// The body of that thread: the run, then Done or the recorded failure.
void run_worker(const std::shared_ptr<SetupState>& state, const RunOptions& options);

}  // namespace corvane
