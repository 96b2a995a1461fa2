/*
 * Downloads one file by probing it, deciding what earlier bytes may stay, checking the size and
 * then fetching the rest. download_file runs these steps in a fixed order: leftovers are kept or
 * deleted before free space is measured, and the size is checked before the data file is opened. A
 * ranged download hands a shared plan to worker tasks while the calling thread records their
 * progress and then joins them; otherwise one response is streamed into the file. The header
 * parsers and judges further down hold no state and report unusable input through their return
 * value.
 */
#include "net/download.h"

#include <thread>
#include <vector>

#include "base/contract.h"
#include "base/http_date.h"
#include "base/tasks.h"
#include "base/text.h"
#include "log/setup_log.h"
#include "net/build_config.h"
#include "net/chunk_worker.h"
#include "net/http_status.h"
#include "net/partial_download.h"
#include "platform/files.h"

namespace corvane {
namespace {

bool is_success(uint16_t status)
{
    return status >= 200 && status <= 299;
}

std::string server_returned(uint16_t status)
{
    return "Download failed: server returned " + status_text(status) + ".";
}

// What one call of the engine works with.
struct Download {
    // The references point at the arguments of download_file, so this struct must not outlive that
    // call. Worker tasks get their own copies of the transport and the URL through ChunkJob.
    const Transport& transport;
    const std::string& url;
    const DownloadTarget& target;
    DownloadProgress progress;
    uint64_t connections;
    std::optional<uint64_t> announced_size;
};

// What an earlier run left where this download goes, judged against the probe.
Adoption judge_what_is_there(const Download& download, const ProbedFile& probed)
{
    if (!download.target.state)
        return {};
    const Path& state = *download.target.state;
    const PartialFound found{platform::read_whole_file(state), platform::file_size(state).has_value(),
                             platform::file_size(download.target.data)};
    return judge_partial_download(found, download.url, probed);
}

// The ranges an earlier run left in the data file, when it is provably this
// file. Anything else is discarded before a byte is written: a stale state
// file beside fresh bytes would vouch for bytes that are not there, and the
// room a stale data file takes is the download's.
Result<std::vector<ByteRange>> take_up_partial(const Download& download, const Adoption& adoption, uint64_t total)
{
    if (adoption.verdict == Adoption::Verdict::Adopt) {
        log_message(resuming_line(bytes_in(adoption.written), total));
        return adoption.written;
    }
    if (adoption.verdict == Adoption::Verdict::Discard)
        log_message(discarded_line(adoption.reason));
    // Reached for each verdict but Adopt, so files are also removed when there was no discard to
    // log. The state file goes first: if the run ends or the second deletion fails in between,
    // what remains is data without a record, not a record without its data.
    if (download.target.state) {
        for (const Path& file : {*download.target.state, download.target.data}) {
            if (Status gone = platform::delete_file(file); !gone.ok())
                return Failure{"Could not create the download file: " + gone.message()};
        }
    }
    return std::vector<ByteRange>{};
}

// The size check (check_download_total), when the probe told the size. The
// bytes already here need no more room.
Status check_probed_size(const Download& download, const ProbedFile& probed, const std::vector<ByteRange>& here)
{
    // Without a size from the probe neither the announced size nor the free space is checked, and
    // the download goes ahead.
    if (!probed.size)
        return {};
    std::optional<platform::VolumeSpace> space = platform::volume_space(download.target.data.parent());
    // Adopted bytes already occupy their room on the volume, so they are added to the free space
    // before it is compared with the full size. With a 100 MB file, 60 MB already here and 50 MB
    // free, 110 MB count as available and the check passes, as only 40 MB are still to come.
    if (space)
        space->free_bytes += bytes_in(here);
    return check_download_total(*probed.size, download.announced_size, MAX_INSTALLER_SIZE, space);
}

// Keeps the state file up to date while the workers run: whenever a range
// ends, at least once a second while bytes arrive, and once more when every
// worker has finished. The data file is flushed before the state names its
// bytes, so a crash never leaves a record of bytes that are not on the disk.
void record_progress(SharedDownload& shared, const platform::File& data, PartialState state, const Path& path)
{
    // A failed recording does not fail the download; it is logged the first time and later
    // failures stay silent, so a full or read-only disk cannot flood the log.
    bool complained = false;
    for (bool finished = false; !finished;) {
        // The ranges are read after the wait returns, so the pass that sees every worker finished
        // still picks up their last bytes before the loop ends.
        finished = shared.wait_for_change(STATE_RECORD_INTERVAL);
        std::vector<ByteRange> written = shared.written();
        if (written == state.written)
            continue;
        state.written = std::move(written);
        // The order is snapshot, flush, write. Bytes that arrive after the snapshot may reach the
        // disk unnamed, which costs only a repeated fetch, while flushing before the snapshot
        // could name bytes not yet flushed. When the flush fails the write is skipped and the
        // previous state file stays.
        Status recorded = data.flush();
        if (recorded.ok())
            recorded = platform::write_file_atomically(path, format_partial_state(state));
        if (!recorded.ok() && !complained) {
            log_message("partial download: its state cannot be recorded: " + recorded.message());
            complained = true;
        }
    }
}

Result<Downloaded> ranged_download(const Download& download, platform::File file, const ProbedFile& probed,
                                   const std::vector<ByteRange>& here)
{
    // The total is dereferenced unchecked: download_file comes here only after use_ranged_download
    // found it present and above zero.
    const uint64_t total = *probed.total;
    log_message("ranged download: " + std::to_string(total) + " bytes over " +
                std::to_string(download.connections) + " connections");
    download.progress.bytes_total.store(total);
    // The file gets its full length before a worker starts, since workers write their ranges at
    // their own offsets and in no fixed order.
    if (const Status sized = file.set_length(total); !sized.ok())
        return Failure{"Could not allocate the download file: " + sized.message()};

    DownloadPlan plan(total, CHUNK_SIZE, here);
    // The plan's figures, here and for the worker count below, must be read before the plan is
    // moved into SharedDownload.
    const Downloaded downloaded{plan.written_bytes()};
    // Resumed bytes count as done from the start, so that progress is measured against the whole
    // file.
    download.progress.bytes_done.fetch_add(downloaded.resumed);
    // No more workers start than there are pieces: a fresh 20 MiB file in 8 MiB chunks has 3, so 8
    // allowed connections give 3 workers. With no piece left no task is started and the join below
    // has nothing to wait for.
    const uint64_t workers = std::min(plan.pieces_left(), download.connections);
    const ChunkJob job{
        .transport = download.transport,
        .url = download.url,
        .file = std::make_shared<const platform::File>(std::move(file)),
        .shared = std::make_shared<SharedDownload>(std::move(plan), download.progress.cancel_requested, workers),
        .progress = download.progress,
        .total = total,
        .validator = probed.validator,
    };
    std::vector<JoinHandle<Status>> handles;
    handles.reserve(workers);
    // Each task captures its own copy of the job, whose shared pointers keep the file and the plan
    // alive until the last holder is gone.
    for (uint64_t i = 0; i < workers; ++i)
        handles.push_back(spawn_task([job] { return chunk_worker(job); }));

    // Only a file with a strong validator can be told apart from another
    // version of it later: a record of any other is never taken up.
    if (download.target.state && probed.validator) {
        // The record starts from the ranges already here, so the state file is first written when
        // the workers have added to them. The call blocks this thread until every worker has
        // finished; the join that follows then collects their results.
        const PartialState state{download.url, total, *probed.validator, here};
        record_progress(*job.shared, *job.file, state, *download.target.state);
    }
    if (Status joined = join_workers(handles, download.progress); !joined.ok())
        return joined.failure();
    return downloaded;
}

Status single_stream_download(const Transport& transport, const std::string& url, platform::File file,
                              DownloadProgress progress)
{
    log_message("single-stream download (no usable range support, or one connection)");
    Result<HttpResponse> sent = transport.send({url, {}, std::nullopt});
    if (!sent.ok())
        return Failure{"Download failed: " + sent.message()};
    HttpResponse& response = sent.value();
    if (!is_success(response.status()))
        return Failure{server_returned(response.status())};
    // Without a content-length the total is left untouched, and progress has only the count of
    // received bytes to go by.
    if (const std::optional<uint64_t> length = response.content_length())
        progress.bytes_total.store(*length);

    for (;;) {
        Result<std::string_view> piece = response.next_piece();
        if (!piece.ok())
            return Failure{"Download failed: " + piece.message()};
        // An empty piece marks the end of the body. It is tested before the cancel request, so a
        // cancel that arrives after the last piece was written no longer turns a complete file
        // into a failure.
        if (piece.value().empty())
            return {};
        // The request is looked at once per received piece: the piece just received is dropped,
        // and a cancel made while waiting for data takes effect when that wait returns.
        if (progress.cancel_requested.load())
            return Failure{"Download cancelled."};
        if (const Status written = file.write(piece.value()); !written.ok())
            return Failure{"Could not write to disk: " + written.message()};
        progress.bytes_done.fetch_add(piece.value().size());
    }
}

}  // namespace

Status check_download_total(uint64_t total, std::optional<uint64_t> announced_size, uint64_t cap,
                            const std::optional<platform::VolumeSpace>& space)
{
    const std::string is = "Download failed: the server's file is " + std::to_string(total) + " bytes, ";
    // An announced size takes the place of the cap, so a file larger than the cap is accepted when
    // its size matches the announcement.
    if (announced_size && total != *announced_size)
        return Failure{is + "the update server announced " + std::to_string(*announced_size)};
    if (!announced_size && total > cap)
        return Failure{is + "more than the " + std::to_string(cap) + " bytes this setup accepts"};
    if (space && total > space->free_bytes) {
        constexpr uint64_t MB = uint64_t(1) << 20;
        // Adding the remainder as 0 or 1 rounds up without the overflow that adding MB - 1 to a
        // huge total could cause. A need of 10485761 bytes against 10485760 free reads as 11 MB
        // needed and 10 MB free, not as two equal figures.
        const uint64_t needed = total / MB + (total % MB != 0);
        return Failure{"Not enough disk space: the installer needs " + std::to_string(needed) + " MB on " +
                       space->volume + ", " + std::to_string(space->free_bytes / MB) + " MB are free."};
    }
    return {};
}

Status join_workers(std::vector<JoinHandle<Status>>& workers, const DownloadProgress& progress)
{
    // Joined in start order: the first worker's failure is the outcome, even
    // when a later worker failed earlier in time.
    std::optional<std::string> outcome;
    for (JoinHandle<Status>& worker : workers) {
        // The result has two layers: the outer one fails when the task crashed, the inner one is
        // the worker's own outcome. The loop goes on after a failure, so no worker is left
        // unjoined on return.
        Result<Status> finished = worker.join();
        std::optional<std::string> candidate;
        if (!finished.ok())
            candidate = "A download task crashed: " + finished.message();
        else if (!finished.value().ok())
            candidate = finished.value().message();
        if (!outcome)
            outcome = std::move(candidate);
    }
    if (outcome)
        return Failure{*outcome};
    // Workers stopped between two ranges report success, so without this check a cancelled,
    // incomplete file would pass as downloaded. A worker's own failure takes precedence over it.
    if (progress.cancel_requested.load())
        return Failure{"Download cancelled."};
    return {};
}

std::optional<uint64_t> content_range_total(std::string_view content_range)
{
    // Bytes from 0x80 on are refused whether char is signed or not: they are either negative, and
    // so below 0x20, or above 0x7E.
    for (char c : content_range) {
        if (c < 0x20 || c > 0x7E)
            return std::nullopt;
    }
    const size_t slash = content_range.rfind('/');
    // For "bytes 0-0/1234" this parses "1234". A value without any slash is parsed as a whole, so
    // a bare "1234" gives the same total.
    return parse_unsigned_decimal<uint64_t>(slash == std::string_view::npos ? content_range
                                                                            : content_range.substr(slash + 1));
}

std::optional<ContentRange> parse_content_range(std::string_view value)
{
    constexpr std::string_view UNIT = "bytes ";
    if (!value.starts_with(UNIT))
        return std::nullopt;
    value.remove_prefix(UNIT.size());
    const size_t dash = value.find('-');
    const size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash)
        return std::nullopt;
    const std::optional<uint64_t> first = parse_decimal_digits<uint64_t>(value.substr(0, dash));
    // In "0-99/1000" the dash is at 1 and the slash at 4, so two characters from position 2 on
    // give "99".
    const std::optional<uint64_t> last = parse_decimal_digits<uint64_t>(value.substr(dash + 1, slash - dash - 1));
    const std::string_view total_text = value.substr(slash + 1);
    const std::optional<uint64_t> total = total_text == "*" ? std::nullopt : parse_decimal_digits<uint64_t>(total_text);
    // An empty total can mean "*" or digits that did not parse; comparing the text tells the two
    // apart, and only "*" is accepted. The last byte is inclusive, so it must lie below the total:
    // 999 at most for 1000 bytes.
    if (!first || !last || *last < *first || (total_text != "*" && (!total || *last >= *total)))
        return std::nullopt;
    return ContentRange{*first, *last, total};
}

PartialAnswer judge_partial_answer(const std::optional<std::string>& content_range, uint64_t from, uint64_t to,
                                   uint64_t total)
{
    using Verdict = PartialAnswer::Verdict;
    const std::optional<ContentRange> range = content_range ? parse_content_range(*content_range) : std::nullopt;
    // An answer with total "*" counts as another range, as it cannot confirm the file's size. For
    // bytes 100 to 199 of 1000, "bytes 100-149/1000" is usable up to 149, while "bytes
    // 90-199/1000" is not.
    if (!range || range->first != from || range->last > to || !range->total)
        return {Verdict::OtherRange, 0};
    if (*range->total != total)
        return {Verdict::FileChanged, 0};
    return {Verdict::Usable, range->last};
}

std::string other_range_reason(const std::optional<std::string>& content_range)
{
    return "server answered another range (" + (content_range ? *content_range : std::string("no content-range")) +
           ")";
}

namespace {

// A strong entity-tag: DQUOTE *etagc DQUOTE, where etagc is any visible
// ASCII byte but DQUOTE, or any byte from 0x80 on.
bool is_strong_entity_tag(std::string_view tag)
{
    // The length test keeps a lone quote, which is both front and back, from passing and makes the
    // substr below valid. A weak tag fails because it starts with W.
    if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"')
        return false;
    for (const char c : tag.substr(1, tag.size() - 2)) {
        // Without the cast, bytes from 0x80 on would be negative where char is signed and be
        // refused as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte == '"' || byte == 0x7F)
            return false;
    }
    return true;
}

// A Last-Modified date is a strong validator only when it lies at least one
// second before the Date of the same answer.
bool is_strong_date(const std::optional<std::string>& last_modified, const std::optional<std::string>& date)
{
    const std::optional<int64_t> modified = last_modified ? parse_http_date(*last_modified) : std::nullopt;
    const std::optional<int64_t> answered = date ? parse_http_date(*date) : std::nullopt;
    // A missing or unreadable date on either side gives false. In seconds, a file modified at 100
    // and answered at 100 is not strong; answered at 101 it is.
    return modified && answered && *modified + 1 <= *answered;
}

}  // namespace

std::optional<Validator> validator_of(const std::optional<std::string>& etag,
                                      const std::optional<std::string>& last_modified,
                                      const std::optional<std::string>& date)
{
    if (etag && is_strong_entity_tag(*etag))
        return Validator{"etag", *etag};
    // The header's text is kept as received, not the parsed time, because later answers are
    // compared with it as strings. The dereference holds since is_strong_date is true only when a
    // value was given.
    if (is_strong_date(last_modified, date))
        return Validator{"last-modified", *last_modified};
    return std::nullopt;
}

bool answer_shows_changed_file(uint16_t status, const std::optional<std::string>& answer_validator,
                               std::optional<uint64_t> content_length, const std::optional<Validator>& probed,
                               uint64_t total)
{
    // An answer that leaves the validator out is no evidence of a change; two differing values are
    // needed.
    if (probed && answer_validator && *answer_validator != probed->value)
        return true;
    // Only a 200 is compared by length, since the content-length of a 206 covers just the part
    // sent.
    return status == 200 && content_length && *content_length != total;
}

bool use_ranged_download(std::optional<uint64_t> total, uint64_t connections)
{
    return total && *total > 0 && connections >= 2;
}

Result<ProbedFile> probe_file(const Transport& transport, const std::string& url)
{
    Result<HttpResponse> probe = transport.send({url, {{"range", std::string(RANGE_PROBE)}}, std::nullopt});
    if (!probe.ok())
        return Failure{"Download failed to start: " + probe.message()};
    const uint16_t status = probe.value().status();
    log_message("range probe -> " + status_text(status));
    if (!is_success(status))
        return Failure{server_returned(status)};
    ProbedFile probed;
    // The server ignored the range. The total stays empty, which makes use_ranged_download choose
    // the single stream, and only the size is kept for the checks before it.
    if (status != 206) {
        probed.size = probe.value().content_length();
        return probed;
    }
    const std::optional<std::string> range = probe.value().header("content-range");
    if (range)
        probed.total = content_range_total(*range);
    probed.size = probed.total;
    // A range that is not the first byte says the server mixes up ranges: no
    // chunk it sends could be trusted to be in place.
    const std::optional<ContentRange> answered = range ? parse_content_range(*range) : std::nullopt;
    if (answered && (answered->first != 0 || answered->last != 0))
        return Failure{"Download failed: " + other_range_reason(range)};
    probed.validator = validator_of(probe.value().header("etag"), probe.value().header("last-modified"),
                                    probe.value().header("date"));
    return probed;
}  // the probe's body is dropped unread

Transport http_transport(const HttpClient& client)
{
    // The client is captured by value, so the transport and its copies in the worker tasks do not
    // depend on the caller's reference.
    return {
        .send = [client](const HttpRequest& request) { return client.send(request); },
        .wait = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
    };
}

Result<Downloaded> download_file(const Transport& transport, const std::string& url, const DownloadTarget& target,
                                 DownloadProgress progress, uint64_t connections,
                                 std::optional<uint64_t> announced_size)
{
    const Result<ProbedFile> probed = probe_file(transport, url);
    if (!probed.ok())
        return probed.failure();
    const Download download{transport, url, target, progress, connections, announced_size};
    const Adoption adoption = judge_what_is_there(download, probed.value());
    // The total is used only for the log line about resuming, so 0 can stand in when the probe
    // gave none.
    const Result<std::vector<ByteRange>> here = take_up_partial(download, adoption, probed.value().total.value_or(0));
    if (!here.ok())
        return here.failure();
    if (Status fits = check_probed_size(download, probed.value(), here.value()); !fits.ok())
        return fits.failure();
    // Adopted bytes must survive the opening, so a file that holds any is opened for update;
    // otherwise it is created anew.
    Result<platform::File> file = here.value().empty() ? platform::File::create(target.data)
                                                       : platform::File::open_for_update(target.data);
    if (!file.ok())
        return Failure{"Could not create the download file: " + file.message()};
    if (use_ranged_download(probed.value().total, connections))
        return ranged_download(download, std::move(file.value()), probed.value(), here.value());
    if (Status streamed = single_stream_download(transport, url, std::move(file.value()), progress); !streamed.ok())
        return streamed.failure();
    return Downloaded{};
}

Result<Downloaded> download_installer(const HttpClient& client, const std::string& url, const DownloadTarget& target,
                                      DownloadProgress progress, uint64_t connections,
                                      std::optional<uint64_t> announced_size)
{
    return download_file(http_transport(client), url, target, progress, connections, announced_size);
}

}  // namespace corvane
