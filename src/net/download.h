// The installer download: a one-byte range probe, then either a ranged
// download over several connections in 8 MiB chunks written in place (taking
// up the bytes an earlier run left of the same file), or one plain stream
// written from start to end. Progress goes into the run's counters; the run's
// cancel request is honoured.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "base/result.h"
#include "base/tasks.h"
#include "net/download_progress.h"
#include "net/http_client.h"
#include "platform/files.h"

namespace corvane {

inline constexpr uint64_t CHUNK_SIZE = uint64_t(1) << 23;  // 8 MiB

// Where the download engine meets the network: sending a request (up to the
// answer's head) and waiting before asking again. The program's are the HTTP
// client and a sleep; the tests of the engine's scheduling script both.
struct Transport {
    std::function<Result<HttpResponse>(const HttpRequest&)> send;
    std::function<void(std::chrono::milliseconds)> wait;
};

Transport http_transport(const HttpClient& client);

// Where a download goes: the data file, and for a download that a later run
// may take up, its state file (see partial_download.h). A download with a
// state file and at least two connections takes up the bytes an earlier run
// left when the server's file is provably the same, and keeps the state
// file up to date while it runs (when the server names a strong validator).
struct DownloadTarget {
    Path data;
    std::optional<Path> state = std::nullopt;  // none: always from the first byte, with no record kept
};

struct Downloaded {
    uint64_t resumed = 0;  // bytes taken up from an earlier run
};

// How often, at most, the state file is written while bytes arrive (it is
// also written whenever a range ends).
inline constexpr std::chrono::milliseconds STATE_RECORD_INTERVAL{1000};

// Downloads `url` into the target with up to `connections` connections.
// The size the probe finds must be `announced_size`, when the update server
// announced one (check_download_total). The files are left in place
// whatever the outcome; removing them is the caller's business. The phase is
// not changed here.
Result<Downloaded> download_installer(const HttpClient& client, const std::string& url, const DownloadTarget& target,
                                      DownloadProgress progress, uint64_t connections,
                                      std::optional<uint64_t> announced_size = std::nullopt);

// The same over any transport.
Result<Downloaded> download_file(const Transport& transport, const std::string& url, const DownloadTarget& target,
                                 DownloadProgress progress, uint64_t connections,
                                 std::optional<uint64_t> announced_size = std::nullopt);

// What the file's size, as the probe found it, must satisfy before a byte is
// written: the size the update server announced, or at most `cap` when it
// announced none ("Download failed: the server's file is {n} bytes, …"); and
// room for it on the destination's volume, when that is known ("Not enough
// disk space: the installer needs {n} MB on {volume}, {m} MB are free.",
// MB of 2^20 bytes, the need rounded up and the room down).
Status check_download_total(uint64_t total, std::optional<uint64_t> announced_size, uint64_t cap,
                            const std::optional<platform::VolumeSpace>& space);

// The file's total size from a 206 answer's content-range: the text after
// its last "/" as an unsigned decimal (an optional "+", digits only, no
// overflow), if the whole value is plain visible ASCII. nullopt otherwise
// (a "*" total, a malformed header).
std::optional<uint64_t> content_range_total(std::string_view content_range);

// What a 206 answer's content-range says: "bytes {first}-{last}/{total}",
// the total nullopt when it is "*". nullopt for anything else.
struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
    std::optional<uint64_t> total;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

// How a 206 answer to a request for bytes from..to of a file of `total`
// bytes can be used.
struct PartialAnswer {
    enum class Verdict {
        Usable,       // bytes from..last go in place
        OtherRange,   // not the range asked for: this attempt fails
        FileChanged,  // another total: the file is not the one probed
    };
    Verdict verdict = Verdict::OtherRange;
    uint64_t last = 0;  // the last byte the answer carries, when usable
};
// Usable when the content-range starts at `from`, ends within `to` (a shorter
// answer is fine: the rest is asked for again) and states `total`.
PartialAnswer judge_partial_answer(const std::optional<std::string>& content_range, uint64_t from, uint64_t to,
                                   uint64_t total);

// The reason an attempt fails when the answer is not the range asked for.
std::string other_range_reason(const std::optional<std::string>& content_range);

// What tells one version of the file from another, sent as if-range with
// every chunk request, so that a server whose file changed answers 200
// instead of bytes of the new file. Only a strong validator may stand there:
// the probe answer's ETag when it is a well-formed strong entity-tag (a
// weak W/"…" one, or one with a byte an entity-tag cannot hold, is none),
// else its Last-Modified when that is an HTTP date at least one second
// before the answer's Date (a later one, or one without a Date to compare
// with, may name two versions written within the same second). nullopt when
// there is neither: a change then shows only as another total, or a 200.
struct Validator {
    std::string header;  // "etag" or "last-modified"
    std::string value;

    friend bool operator==(const Validator&, const Validator&) = default;
};
std::optional<Validator> validator_of(const std::optional<std::string>& etag,
                                      const std::optional<std::string>& last_modified,
                                      const std::optional<std::string>& date);

// True when an answer to a chunk request shows that the file on the server
// is no longer the probed one: it names the probe's kind of validator with
// another value (`answer_validator`, the answer's header of that kind), or,
// as a 200, states another length than the probed total. A 200 with the
// probe's validator, or with none, shows only that the server ignored the
// range; another total in a 206 is judge_partial_answer's to see.
bool answer_shows_changed_file(uint16_t status, const std::optional<std::string>& answer_validator,
                               std::optional<uint64_t> content_length, const std::optional<Validator>& probed,
                               uint64_t total);

// The reason the download stops when the file changed on the server.
inline constexpr std::string_view FILE_CHANGED = "the file changed on the server; try again";

// What the range probe tells about the file on the server.
struct ProbedFile {
    std::optional<uint64_t> total;       // the size its content-range states
    std::optional<Validator> validator;  // its version, from a 206
    // The file's size as far as the probe tells it: the total of a 206, or
    // the length of another answer, which carries the whole file.
    std::optional<uint64_t> size;
};

// Asks for the file's first byte. Fails with "Download failed to start:
// {error}" when no answer comes, "Download failed: server returned
// {status}." for a status outside 200-299, and "Download failed: server
// answered another range (…)" for a 206 that is not the first byte.
Result<ProbedFile> probe_file(const Transport& transport, const std::string& url);

// A ranged download needs a known, non-zero size and at least two connections.
bool use_ranged_download(std::optional<uint64_t> total, uint64_t connections);

// Waits for the chunk workers in the order they were started. The outcome is
// the first failure in that order ("A download task crashed: …" for a worker
// that crashed), else "Download cancelled." when a cancel request stopped
// them, else success.
Status join_workers(std::vector<JoinHandle<Status>>& workers, const DownloadProgress& progress);

}  // namespace corvane
