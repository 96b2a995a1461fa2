#include "net/chunk_worker.h"

#include <algorithm>
#include <thread>

#include "base/contract.h"
#include "log/setup_log.h"
#include "net/download.h"
#include "net/http_status.h"

namespace corvane {
namespace {

struct Chunk {
    uint64_t start = 0;
    uint64_t end = 0;   // inclusive
    uint64_t done = 0;  // bytes written so far, over all attempts

    uint64_t size() const { return end - start + 1; }
    bool complete() const { return done == size(); }
};

// How an attempt ended when it did not bring the chunk's bytes.
struct AttemptFailure {
    std::string reason;
    bool final = false;      // no retry can help: the file changed, or the server ignores its ranges
    bool cancelled = false;  // a cancel request ended it as data arrived
};

std::string chunk_name(const Chunk& chunk)
{
    return "chunk " + std::to_string(chunk.start) + "-" + std::to_string(chunk.end);
}

// One attempt at the rest of a chunk. Success when the answer's bytes are
// all written, which completes the chunk or, for a server that answered a
// shorter range, a part of it; otherwise the reason the attempt failed.
// Every byte written stays written and counted, so the next attempt goes on
// after it.
std::optional<AttemptFailure> fetch_rest_of_chunk(const ChunkJob& job, Chunk& chunk)
{
    const uint64_t from = chunk.start + chunk.done;
    HttpHeaders headers = {{"range", byte_range(from, chunk.end)}};
    if (job.validator)
        headers.push_back({"if-range", job.validator->value});
    Result<HttpResponse> sent = job.client.send({job.url, std::move(headers), std::nullopt});
    if (!sent.ok())
        return AttemptFailure{sent.message()};
    HttpResponse& response = sent.value();
    const uint16_t status = response.status();
    if (answer_shows_changed_file(status, job.validator ? response.header(job.validator->header) : std::nullopt,
                                  response.content_length(), job.validator, job.total))
        return AttemptFailure{.reason = std::string(FILE_CHANGED), .final = true};
    // A 200 to a request that named the probed version in if-range comes
    // from a server that serves this file whole, whatever is asked: asking
    // again gets the same answer.
    if (status != 206)
        return AttemptFailure{.reason = "server stopped honouring ranges (" + status_text(status) + ")",
                              .final = status == 200 && job.validator.has_value()};
    const std::optional<std::string> content_range = response.header("content-range");
    const PartialAnswer answer = judge_partial_answer(content_range, from, chunk.end, job.total);
    if (answer.verdict == PartialAnswer::Verdict::FileChanged)
        return AttemptFailure{.reason = std::string(FILE_CHANGED), .final = true};
    if (answer.verdict == PartialAnswer::Verdict::OtherRange)
        return AttemptFailure{other_range_reason(content_range)};

    uint64_t position = from;
    while (position <= answer.last) {
        Result<std::string_view> piece = response.next_piece();
        if (!piece.ok())
            return AttemptFailure{piece.message()};
        if (piece.value().empty())
            return AttemptFailure{"connection closed mid-chunk"};
        if (job.progress.cancel_requested.load())
            return AttemptFailure{.reason = "cancelled", .cancelled = true};
        // Bytes beyond the range belong to another chunk and are never written.
        const std::string_view bytes = piece.value().substr(0, answer.last + 1 - position);
        if (const Status written = job.file->write_at(position, bytes); !written.ok())
            return AttemptFailure{"could not write to disk: " + written.message()};
        position += bytes.size();
        chunk.done += bytes.size();
        job.progress.bytes_done.fetch_add(bytes.size());
    }
    // Every byte asked for is in place. An answer of exactly that length is
    // read to its end, which lets the connection serve the next chunk;
    // whatever else an answer carries is dropped unread with its connection.
    const uint64_t asked = answer.last + 1 - from;
    const std::optional<uint64_t> length = response.content_length();
    if (length == asked)
        (void)response.next_piece();
    else if (length && *length > asked)
        log_message(chunk_name(chunk) + ": the server sent " + std::to_string(*length - asked) +
                    " bytes more than asked; dropped");
    return std::nullopt;
}

}  // namespace

Status chunk_worker(const ChunkJob& job)
{
    for (;;) {
        const uint64_t number = job.next_chunk->fetch_add(1);
        if (number >= job.chunk_count || job.progress.cancel_requested.load())
            return {};

        Chunk chunk;
        chunk.start = number * CHUNK_SIZE;
        chunk.end = std::min(job.total, chunk.start + CHUNK_SIZE) - 1;
        for (uint32_t failures = 0; !chunk.complete();) {
            const uint64_t done_before = chunk.done;
            const std::optional<AttemptFailure> attempt = fetch_rest_of_chunk(job, chunk);
            if (!attempt)
                continue;  // a shorter answer: the next request goes on after it
            // Stopped as data arrived because another chunk failed: this
            // attempt did not fail by itself.
            if (attempt->cancelled && job.gave_up->load()) {
                log_message(chunk_name(chunk) + " stopped: another chunk failed");
                return {};
            }
            const bool progressed = chunk.done - done_before >= PROGRESS_THAT_RESETS_ATTEMPTS;
            failures = progressed ? 0 : failures + 1;
            if (progressed)
                log_message(chunk_name(chunk) + " attempt failed after " +
                            std::to_string(chunk.done - done_before) + " bytes, not counted: " + attempt->reason);
            else
                log_message(chunk_name(chunk) + " attempt " + std::to_string(failures) + "/" +
                            std::to_string(MAX_CHUNK_ATTEMPTS) + " failed: " + attempt->reason);
            const bool gives_up = failures >= MAX_CHUNK_ATTEMPTS || attempt->final;
            // Another chunk failed meanwhile: this attempt's failure is logged
            // above as its own, and the download stops without a retry.
            if (!gives_up && job.gave_up->load())
                return {};
            if (gives_up || job.progress.cancel_requested.load()) {
                job.gave_up->store(true);
                job.progress.cancel_requested.store(true);
                return Failure{"Download failed: " + attempt->reason};
            }
            // A connection that broke off after real progress is resumed at
            // once; the pauses are for attempts that got nowhere.
            if (!progressed)
                std::this_thread::sleep_for(RETRY_PAUSE_STEP * failures);
        }
    }
}

}  // namespace corvane
