/*
 * Passes a byte range to a writer callback piece by piece, so that a cancel request takes effect
 * between pieces and the shared byte counter rises as they are written.
 */
#include <algorithm>

#include "pipeline/payload.h"

namespace corvane {

Status write_in_chunks(std::string_view bytes, SetupState& state, const ChunkWriter& write)
{
    while (!bytes.empty()) {
        if (state.cancel_requested.load())
            return Failure{"Cancelled."};
        const std::string_view chunk = bytes.substr(0, std::min<uint64_t>(bytes.size(), PAYLOAD_CHUNK_SIZE));
        if (Status written = write(chunk); !written.ok())
            return Failure{"Could not write the installer to disk: " + written.message()};
        // Counted only once the write has succeeded.
        state.bytes_done.fetch_add(chunk.size());
        bytes.remove_prefix(chunk.size());
    }
    return {};
}

}  // namespace corvane
