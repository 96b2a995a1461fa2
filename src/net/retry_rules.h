// Whether a range of a ranged download is asked for again after an attempt
// at it failed, and after what pause. A transfer that breaks off is resumed
// from the first byte not yet written:
//
// | the attempt                                    | counted | next                              |
// |------------------------------------------------|---------|-----------------------------------|
// | wrote PROGRESS_THAT_RESETS_ATTEMPTS or more    | no      | at once; the count starts again   |
// | wrote less, count below MAX_CHUNK_ATTEMPTS     | yes     | after count x RETRY_PAUSE_STEP    |
// | wrote less, count reaches MAX_CHUNK_ATTEMPTS   | yes     | give up: the download fails       |
// | got an answer no retry can help (the file      | either  | give up at once                   |
// | changed, or the server ignores its ranges)     |         |                                   |
// | ended while the download stops (the user       | either  | stop, without a retry             |
// | cancelled, or another range gave up)           |         |                                   |
//
// A connection cut every few megabytes still gets the file at nearly full
// speed; a dead server fails as fast.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "net/download_plan.h"

namespace corvane {

inline constexpr uint32_t MAX_CHUNK_ATTEMPTS = 5;
// The pause before retry number n is n times this.
inline constexpr std::chrono::milliseconds RETRY_PAUSE_STEP{400};
inline constexpr uint64_t PROGRESS_THAT_RESETS_ATTEMPTS = 1 << 20;

// How an attempt that did not bring all of its range ended.
struct FailedAttempt {
    uint32_t failures = 0;   // counted failures of the range before this attempt
    uint64_t progress = 0;   // bytes this attempt wrote
    bool final = false;      // no retry can help
    bool stopping = false;   // the download stops: the user cancelled, or another range gave up
};

struct RetryDecision {
    enum class Next { RetryNow, RetryAfterPause, GiveUp, Stop };
    Next next = Next::GiveUp;
    uint32_t failures = 0;  // counted failures after this attempt
    bool counted = true;    // the attempt counts towards MAX_CHUNK_ATTEMPTS
    std::chrono::milliseconds pause{0};

    friend bool operator==(const RetryDecision&, const RetryDecision&) = default;
};

RetryDecision decide_after_failed_attempt(const FailedAttempt& attempt);

// "chunk {first}-{last}", the range's bytes as the log names them.
std::string chunk_name(const ByteRange& range);

// The log line of a failed attempt: "{chunk} attempt {n}/{max} failed:
// {reason}" when it counts, "{chunk} attempt failed after {bytes} bytes, not
// counted: {reason}" when it does not.
std::string failed_attempt_line(const ByteRange& range, const RetryDecision& decision, uint64_t progress,
                                const std::string& reason);

}  // namespace corvane
