// One connection of a ranged download: it takes the next unclaimed chunk,
// fetches exactly that byte range and writes each received piece at its
// place in the file, until no chunk is left. A transfer that breaks off is
// resumed from the first byte not yet written, after a growing pause, up to
// MAX_CHUNK_ATTEMPTS attempts; then the worker gives up and stops the others
// through the run's cancel request.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "pipeline/download.h"
#include "pipeline/http_client.h"
#include "pipeline/setup_state.h"
#include "platform/files.h"

namespace corvane {

inline constexpr uint32_t MAX_CHUNK_ATTEMPTS = 5;
// The pause before retry number n is n times this.
inline constexpr std::chrono::milliseconds RETRY_PAUSE_STEP{400};

// What every worker of one download shares or gets a copy of.
struct ChunkJob {
    std::string url;
    HttpClient client;
    std::shared_ptr<SetupState> state;
    std::shared_ptr<const platform::File> file;  // created and sized by the engine
    std::shared_ptr<std::atomic<uint64_t>> next_chunk;
    uint64_t chunk_count = 0;
    uint64_t total = 0;
    std::optional<Validator> validator;  // the probed file's, sent as if-range
};

// Success when no chunk is left (or a cancel request was seen between
// chunks); "Download failed: {reason}" when a chunk ran out of attempts, a
// cancel request interrupted a transfer, or the answers show that the file
// changed on the server (not retried: its chunks would not fit together).
Status chunk_worker(const ChunkJob& job);

}  // namespace corvane
