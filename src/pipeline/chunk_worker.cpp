#include "pipeline/chunk_worker.h"

#include <thread>

#include "main/setup_log.h"
#include "pipeline/contract.h"
#include "pipeline/download.h"
#include "pipeline/http_status.h"

namespace corvane {
namespace {

struct Chunk {
    uint64_t start = 0;
    uint64_t end = 0;   // inclusive
    uint64_t done = 0;  // bytes written so far, over all attempts
};

// One attempt at the rest of a chunk. Success when the chunk is complete;
// otherwise the reason the attempt failed. Every byte written stays written
// and counted, so the next attempt goes on after it.
Status fetch_rest_of_chunk(const ChunkJob& job, Chunk& chunk)
{
    const uint64_t from = chunk.start + chunk.done;
    Result<HttpResponse> sent = job.client.send({job.url, {{"range", byte_range(from, chunk.end)}}, std::nullopt});
    if (!sent.ok())
        return sent.failure();
    HttpResponse& response = sent.value();
    if (response.status() != 206)
        return Failure{"server stopped honouring ranges (" + status_text(response.status()) + ")"};

    uint64_t position = from;
    for (;;) {
        Result<std::string_view> piece = response.next_piece();
        if (!piece.ok())
            return piece.failure();
        if (piece.value().empty())
            break;
        if (job.state->cancel_requested.load())
            return Failure{"cancelled"};
        // A server that sends more than it was asked for must not write into
        // the next chunk: whatever lies beyond this chunk's end is dropped
        // here, and the end-of-body check below fails the attempt.
        const uint64_t room = chunk.end + 1 - std::min(position, chunk.end + 1);
        const std::string_view bytes = piece.value().substr(0, std::min<uint64_t>(piece.value().size(), room));
        if (const Status written = job.file->write_at(position, bytes); !written.ok())
            return Failure{"could not write to disk: " + written.message()};
        position += bytes.size();
        chunk.done += bytes.size();
        job.state->bytes_done.fetch_add(bytes.size());
        if (bytes.size() < piece.value().size())
            position += piece.value().size() - bytes.size();  // counted as received, not written
    }
    if (position != chunk.end + 1)
        return Failure{"connection closed mid-chunk"};
    return {};
}

}  // namespace

Status chunk_worker(const ChunkJob& job)
{
    for (;;) {
        const uint64_t number = job.next_chunk->fetch_add(1);
        if (number >= job.chunk_count || job.state->cancel_requested.load())
            return {};

        Chunk chunk;
        chunk.start = number * CHUNK_SIZE;
        chunk.end = std::min(job.total, chunk.start + CHUNK_SIZE) - 1;
        for (uint32_t failures = 0;;) {
            const Status attempt = fetch_rest_of_chunk(job, chunk);
            if (attempt.ok())
                break;
            ++failures;
            log_message("chunk " + std::to_string(chunk.start) + "-" + std::to_string(chunk.end) + " attempt " +
                        std::to_string(failures) + "/" + std::to_string(MAX_CHUNK_ATTEMPTS) +
                        " failed: " + attempt.message());
            if (failures >= MAX_CHUNK_ATTEMPTS || job.state->cancel_requested.load()) {
                job.state->cancel_requested.store(true);
                return Failure{"Download failed: " + attempt.message()};
            }
            std::this_thread::sleep_for(RETRY_PAUSE_STEP * failures);
        }
    }
}

}  // namespace corvane
