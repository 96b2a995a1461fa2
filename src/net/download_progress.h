// What a download moves and heeds while it runs: the byte counters that the
// window shows, and the run's cancel request. They belong to the caller's
// record of the run, which outlives the download.
#pragma once

#include <atomic>
#include <cstdint>

namespace corvane {

struct DownloadProgress {
    std::atomic<uint64_t>& bytes_done;   // increased by atomic add; starts at the bytes taken up from an earlier run
    std::atomic<uint64_t>& bytes_total;  // 0: unknown
    std::atomic<bool>& cancel_requested;
};

}  // namespace corvane
