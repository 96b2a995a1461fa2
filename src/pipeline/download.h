// The installer download: a one-byte range probe, then either a ranged
// download over several connections in 8 MiB chunks written in place, or one
// plain stream written from start to end. Progress goes into the run's
// SetupState; the run's cancel request is honoured.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "base/tasks.h"
#include "base/result.h"
#include "pipeline/http_client.h"
#include "pipeline/setup_state.h"

namespace corvane {

inline constexpr uint64_t CHUNK_SIZE = uint64_t(1) << 23;  // 8 MiB

// Downloads `url` into `destination` with up to `connections` connections.
// The file is left in place whatever the outcome; removing it is the
// caller's business. The phase is not changed here.
Status download_installer(const HttpClient& client, const std::string& url, const Path& destination,
                          const std::shared_ptr<SetupState>& state, uint64_t connections);

// The file's total size from a 206 answer's content-range: the text after
// its last "/" as an unsigned decimal (an optional "+", digits only, no
// overflow), if the whole value is plain visible ASCII. nullopt otherwise
// (a "*" total, a malformed header).
std::optional<uint64_t> content_range_total(std::string_view content_range);

// A ranged download needs a known, non-zero size and at least two connections.
bool use_ranged_download(std::optional<uint64_t> total, uint64_t connections);

uint64_t chunk_count(uint64_t total);

// Waits for the chunk workers in the order they were started. The outcome is
// the first failure in that order ("A download task crashed: …" for a worker
// that crashed), else "Download cancelled." when a cancel request stopped
// them, else success.
Status join_workers(std::vector<JoinHandle<Status>>& workers, const SetupState& state);

}  // namespace corvane
