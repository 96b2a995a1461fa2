#include "net/chunk_worker.h"

#include <algorithm>

#include "base/contract.h"
#include "log/setup_log.h"
#include "net/download.h"
#include "net/http_status.h"
#include "net/retry_rules.h"

namespace corvane {

namespace {

// How long an idle worker waits before it looks again for a stalled piece.
constexpr std::chrono::milliseconds IDLE_RECHECK{100};

}  // namespace

SharedDownload::SharedDownload(DownloadPlan plan, const std::atomic<bool>& cancel_requested, uint64_t workers)
    : plan_(std::move(plan)), workers_running_(workers), cancel_requested_(cancel_requested)
{
}

std::optional<Claim> SharedDownload::next_claim()
{
    std::unique_lock hold(lock_);
    while (stop_reason() == StopReason::None) {
        const Moment now = std::chrono::steady_clock::now();
        if (std::optional<Claim> claim = plan_.claim_next(now))
            return claim;
        if (const std::optional<Split> split = plan_.split_largest(now)) {
            hold.unlock();
            log_message(chunk_name(split->from) + " split at " + std::to_string(split->piece.range.begin) + ": " +
                        std::to_string(split->piece.range.begin) + "-" + std::to_string(split->from.last()) +
                        " to another connection");
            return split->piece;
        }
        if (std::optional<Claim> again = plan_.ask_again(now)) {
            hold.unlock();
            log_message(chunk_name(again->range) + " brought nothing for " + std::to_string(ASK_AGAIN_AFTER.count()) +
                        " s: asked for again on another connection");
            return again;
        }
        if (!plan_.has_active_claims())
            break;
        // Woken by a claim's end; a stalled piece is noticed within the wait.
        changed_.wait_for(hold, IDLE_RECHECK);
    }
    return std::nullopt;
}

Claim SharedDownload::grant(uint64_t id, uint64_t wanted)
{
    std::lock_guard hold(lock_);
    return plan_.grant(id, wanted);
}

Claim SharedDownload::record_written(uint64_t id, uint64_t bytes)
{
    std::lock_guard hold(lock_);
    return plan_.record_written(id, bytes, std::chrono::steady_clock::now());
}

Claim SharedDownload::state_of(uint64_t id) const
{
    std::lock_guard hold(lock_);
    return plan_.state_of(id);
}

void SharedDownload::release(uint64_t id)
{
    {
        std::lock_guard hold(lock_);
        plan_.release(id);
        released_ = true;
    }
    changed_.notify_all();
}

std::vector<ByteRange> SharedDownload::written() const
{
    std::lock_guard hold(lock_);
    return plan_.written();
}

StopReason SharedDownload::stop_reason() const
{
    if (given_up_.load())
        return StopReason::AnotherRangeFailed;
    if (cancel_requested_.load())
        return StopReason::Cancelled;
    return StopReason::None;
}

void SharedDownload::give_up()
{
    given_up_.store(true);
    changed_.notify_all();  // idle workers stop waiting
}

void SharedDownload::worker_finished()
{
    {
        std::lock_guard hold(lock_);
        --workers_running_;
    }
    changed_.notify_all();
}

bool SharedDownload::wait_for_change(std::chrono::milliseconds limit)
{
    std::unique_lock hold(lock_);
    changed_.wait_for(hold, limit, [this] { return released_ || workers_running_ == 0; });
    released_ = false;
    return workers_running_ == 0;
}

namespace {

// How an attempt ended when it did not bring all of its range.
struct AttemptFailure {
    enum class Kind {
        Retryable,  // another attempt may bring the bytes
        Final,      // no retry can help: the file changed, or the server ignores its ranges
        Stopped,    // another worker gave up as data arrived: this attempt did not fail by itself
        Lost,       // the claim was asked for again, and the other connection delivered first
    };
    std::string reason;
    Kind kind = Kind::Retryable;
};

// One attempt at the rest of a claim. Success when the answer's bytes are
// all written, which completes the claim or, for a server that answered a
// shorter range, a part of it, or when the claim was split and its bytes up
// to the split are written; otherwise the reason the attempt failed. Every
// piece is granted by the plan before it is written and reported once
// written, so the next attempt goes on after it.
std::optional<AttemptFailure> fetch_rest_of_claim(const ChunkJob& job, Claim& claim)
{
    const uint64_t from = claim.next;
    HttpHeaders headers = {{"range", byte_range(from, claim.range.last())}};
    if (job.validator)
        headers.push_back({"if-range", job.validator->value});
    Result<HttpResponse> sent = job.transport.send({job.url, std::move(headers), std::nullopt});
    if (!sent.ok())
        return AttemptFailure{sent.message()};
    HttpResponse& response = sent.value();
    const uint16_t status = response.status();
    if (answer_shows_changed_file(status, job.validator ? response.header(job.validator->header) : std::nullopt,
                                  response.content_length(), job.validator, job.total))
        return AttemptFailure{std::string(FILE_CHANGED), AttemptFailure::Kind::Final};
    // A 200 to a request that named the probed version in if-range comes
    // from a server that serves this file whole, whatever is asked: asking
    // again gets the same answer.
    if (status != 206)
        return AttemptFailure{"server stopped honouring ranges (" + status_text(status) + ")",
                              status == 200 && job.validator ? AttemptFailure::Kind::Final
                                                             : AttemptFailure::Kind::Retryable};
    const std::optional<std::string> content_range = response.header("content-range");
    const PartialAnswer answer = judge_partial_answer(content_range, from, claim.range.last(), job.total);
    if (answer.verdict == PartialAnswer::Verdict::FileChanged)
        return AttemptFailure{std::string(FILE_CHANGED), AttemptFailure::Kind::Final};
    if (answer.verdict == PartialAnswer::Verdict::OtherRange)
        return AttemptFailure{other_range_reason(content_range)};

    const uint64_t end = answer.last + 1;
    while (claim.next < std::min(end, claim.range.end)) {
        Result<std::string_view> piece = response.next_piece();
        if (!piece.ok())
            return AttemptFailure{piece.message()};
        if (piece.value().empty())
            return AttemptFailure{"connection closed mid-chunk"};
        switch (job.shared->stop_reason()) {
        case StopReason::None:
            break;
        case StopReason::Cancelled:
            return AttemptFailure{"cancelled"};
        case StopReason::AnotherRangeFailed:
            return AttemptFailure{"stopped", AttemptFailure::Kind::Stopped};
        }
        // Bytes beyond the claim's end (which a split may have moved) belong
        // to another range and are never written here.
        claim = job.shared->grant(claim.id, std::min<uint64_t>(piece.value().size(), end - claim.next));
        if (claim.lost)
            return AttemptFailure{{}, AttemptFailure::Kind::Lost};
        const std::string_view bytes = piece.value().substr(0, claim.writing);
        if (const Status written = job.file->write_at(claim.next, bytes); !written.ok()) {
            claim = job.shared->record_written(claim.id, 0);
            return AttemptFailure{"could not write to disk: " + written.message()};
        }
        claim = job.shared->record_written(claim.id, bytes.size());
        job.progress.bytes_done.fetch_add(bytes.size());
    }
    // Split: the rest of this answer is another connection's, and goes
    // unread with this connection.
    if (claim.range.end < end)
        return std::nullopt;
    // Every byte asked for is in place. An answer of exactly that length is
    // read to its end, which lets the connection serve the next range;
    // whatever else an answer carries is dropped unread with its connection.
    const uint64_t asked = end - from;
    const std::optional<uint64_t> length = response.content_length();
    if (length == asked)
        (void)response.next_piece();
    else if (length && *length > asked)
        log_message(chunk_name(claim.range) + ": the server sent " + std::to_string(*length - asked) +
                    " bytes more than asked; dropped");
    return std::nullopt;
}

// Fetches a claim to its end, attempt after attempt, as the retry rules
// decide, each attempt from where the plan says the claim stands (a split
// moves its end; another connection may deliver it first). Success also
// when the download stopped because another worker gave up: the outcome is
// that worker's reason.
Status fetch_claim(const ChunkJob& job, Claim claim)
{
    for (uint32_t failures = 0;;) {
        claim = job.shared->state_of(claim.id);
        if (claim.lost) {
            log_message(chunk_name(claim.range) + " stopped: another connection delivered it first");
            return {};
        }
        if (claim.left() == 0)
            return {};
        const uint64_t before = claim.next;
        const std::optional<AttemptFailure> attempt = fetch_rest_of_claim(job, claim);
        // A shorter answer: the next request goes on after it. A lost claim
        // ends at the top of the loop.
        if (!attempt || attempt->kind == AttemptFailure::Kind::Lost)
            continue;
        if (attempt->kind == AttemptFailure::Kind::Stopped) {
            log_message(chunk_name(claim.range) + " stopped: another chunk failed");
            return {};
        }
        const uint64_t progress = claim.next - before;
        const StopReason stop = job.shared->stop_reason();
        const FailedAttempt failed = {.failures = failures,
                                      .progress = progress,
                                      .final = attempt->kind == AttemptFailure::Kind::Final,
                                      .stopping = stop != StopReason::None};
        const RetryDecision decision = decide_after_failed_attempt(failed);
        log_message(failed_attempt_line(claim.range, decision, progress, attempt->reason));
        failures = decision.failures;
        switch (decision.next) {
        case RetryDecision::Next::RetryNow:
            break;
        case RetryDecision::Next::RetryAfterPause:
            job.transport.wait(decision.pause);
            break;
        case RetryDecision::Next::GiveUp:
            job.shared->give_up();
            return Failure{"Download failed: " + attempt->reason};
        case RetryDecision::Next::Stop:
            // The user's cancel ends every transfer with its own failure;
            // another range's failure ends it quietly, so that the outcome
            // names that range's reason.
            if (stop == StopReason::Cancelled)
                return Failure{"Download failed: " + attempt->reason};
            return {};
        }
    }
}

}  // namespace

Status chunk_worker(const ChunkJob& job)
{
    Status outcome;
    while (outcome.ok()) {
        const std::optional<Claim> claim = job.shared->next_claim();
        if (!claim)
            break;
        outcome = fetch_claim(job, *claim);
        job.shared->release(claim->id);
    }
    job.shared->worker_finished();
    return outcome;
}

}  // namespace corvane
