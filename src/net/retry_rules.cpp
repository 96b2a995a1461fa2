#include "net/retry_rules.h"

namespace corvane {

RetryDecision decide_after_failed_attempt(const FailedAttempt& attempt)
{
    using Next = RetryDecision::Next;
    RetryDecision decision;
    decision.counted = attempt.progress < PROGRESS_THAT_RESETS_ATTEMPTS;
    decision.failures = decision.counted ? attempt.failures + 1 : 0;
    if (attempt.final || decision.failures >= MAX_CHUNK_ATTEMPTS)
        decision.next = Next::GiveUp;
    else if (attempt.stopping)
        decision.next = Next::Stop;
    else if (!decision.counted)
        decision.next = Next::RetryNow;
    else {
        decision.next = Next::RetryAfterPause;
        decision.pause = RETRY_PAUSE_STEP * decision.failures;
    }
    return decision;
}

std::string chunk_name(const ByteRange& range)
{
    return "chunk " + std::to_string(range.begin) + "-" + std::to_string(range.last());
}

std::string failed_attempt_line(const ByteRange& range, const RetryDecision& decision, uint64_t progress,
                                const std::string& reason)
{
    if (!decision.counted)
        return chunk_name(range) + " attempt failed after " + std::to_string(progress) + " bytes, not counted: " +
               reason;
    return chunk_name(range) + " attempt " + std::to_string(decision.failures) + "/" +
           std::to_string(MAX_CHUNK_ATTEMPTS) + " failed: " + reason;
}

}  // namespace corvane
