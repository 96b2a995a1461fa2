// One connection of a ranged download: it takes the next unclaimed chunk,
// fetches exactly that byte range and writes each received piece at its
// place in the file, until no chunk is left. A transfer that breaks off is
// resumed from the first byte not yet written, after a growing pause, up to
// MAX_CHUNK_ATTEMPTS attempts without progress; then the worker gives up and
// stops the others through the run's cancel request. An attempt that wrote
// at least PROGRESS_THAT_RESETS_ATTEMPTS bytes before it broke off is not
// counted and is resumed without a pause, and the pauses start again from
// the first step: a connection cut every few megabytes still gets the file
// at nearly full speed, a dead server fails as fast.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "net/download.h"
#include "net/download_progress.h"
#include "net/http_client.h"
#include "platform/files.h"

namespace corvane {

inline constexpr uint32_t MAX_CHUNK_ATTEMPTS = 5;
// The pause before retry number n is n times this.
inline constexpr std::chrono::milliseconds RETRY_PAUSE_STEP{400};
inline constexpr uint64_t PROGRESS_THAT_RESETS_ATTEMPTS = 1 << 20;

// What every worker of one download shares or gets a copy of.
struct ChunkJob {
    DownloadProgress progress;
    std::string url;
    HttpClient client;
    std::shared_ptr<const platform::File> file;  // created and sized by the engine
    std::shared_ptr<std::atomic<uint64_t>> next_chunk;
    uint64_t chunk_count = 0;
    uint64_t total = 0;
    std::optional<Validator> validator;  // the probed file's, sent as if-range
    // Set by the worker that gives up, before it sets the cancel request: the
    // others then stop without a failure of their own, so the outcome names
    // the real reason rather than "cancelled".
    std::shared_ptr<std::atomic<bool>> gave_up = std::make_shared<std::atomic<bool>>(false);
};

// Success when no chunk is left (or a cancel request was seen between
// chunks, or another worker gave up: a transfer it stopped is logged as
// stopped, an attempt that failed by itself as that attempt);
// "Download failed: {reason}" when a chunk ran out of attempts, a cancel
// request of the user interrupted a transfer, or an answer ends the
// download at once: the file changed on the server (its chunks would not
// fit together), or the server answers a request naming the probed version
// with the whole file.
Status chunk_worker(const ChunkJob& job);

}  // namespace corvane
