// One connection of a ranged download: it claims a range from the
// download's plan, fetches exactly those bytes and writes each received piece
// at its place in the file, reporting it to the plan, until nothing is left
// to claim. A transfer that breaks off is taken up at the first byte not yet
// written, as retry_rules.h decides; a worker that gives up stops the others.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/download.h"
#include "net/download_plan.h"
#include "net/download_progress.h"
#include "net/http_client.h"
#include "platform/files.h"

namespace corvane {

// Why the workers of a download stop before their work is done.
enum class StopReason : uint8_t {
    None,
    Cancelled,           // the user's cancel request
    AnotherRangeFailed,  // a worker gave up: the download has failed
};

// What the workers of one ranged download share: its plan, under a lock, and
// why it stops. The engine waits on it for changes worth recording.
class SharedDownload {
public:
    SharedDownload(DownloadPlan plan, const std::atomic<bool>& cancel_requested, uint64_t workers);

    // The next range to fetch: the next one left, else the second half of
    // the largest rest (logged as a split), else a stalled last piece asked
    // for again (logged). Without any, waits while other claims may still
    // bring one. nullopt when none is left or the download stops.
    std::optional<Claim> next_claim();
    Claim grant(uint64_t id, uint64_t wanted);
    Claim record_written(uint64_t id, uint64_t bytes);
    Claim state_of(uint64_t id) const;
    // The claim's worker is done with it, complete or not.
    void release(uint64_t id);
    std::vector<ByteRange> written() const;

    StopReason stop_reason() const;
    // Stops the download because a worker gave up.
    void give_up();
    void worker_finished();

    // Waits until a claim was released or every worker has finished, or
    // `limit` has passed; true once every worker has finished.
    bool wait_for_change(std::chrono::milliseconds limit);

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    DownloadPlan plan_;                      // guarded by lock_
    uint64_t workers_running_;               // guarded by lock_
    bool released_ = false;                  // guarded by lock_; since the last wait
    const std::atomic<bool>& cancel_requested_;
    std::atomic<bool> given_up_{false};
};

// What every worker of one download gets.
struct ChunkJob {
    Transport transport;
    std::string url;
    std::shared_ptr<const platform::File> file;  // created and sized by the engine
    std::shared_ptr<SharedDownload> shared;
    DownloadProgress progress;
    uint64_t total = 0;
    std::optional<Validator> validator;  // the probed file's, sent as if-range
};

// Success when nothing is left to claim, when the download was stopped
// between ranges, or when another worker gave up (a transfer it stopped is
// logged as stopped, an attempt that failed by itself as that attempt);
// "Download failed: {reason}" when a range ran out of attempts, the user's
// cancel request interrupted a transfer, or an answer ends the download at
// once: the file changed on the server (its ranges would not fit together),
// or the server answers a request naming the probed version with the whole
// file. Every claim is released on every path.
Status chunk_worker(const ChunkJob& job);

}  // namespace corvane
