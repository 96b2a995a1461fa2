/*
 * Times two things separately, learning the installer's address and downloading it, and formats
 * the figures as text. The download goes to a scratch file whose size on disk is compared with the
 * announced total; only then may it be moved to the path the caller wants to keep. Failures travel
 * back as messages, and the outermost function writes either the report or the error to the report
 * file.
 */
#include "main/benchmark.h"

#include <chrono>
#include <cstdio>

#include "net/download.h"
#include "net/manifest.h"
#include "pipeline/setup_state.h"
#include "pipeline/work_dir.h"
#include "platform/files.h"
#include "platform/system.h"

namespace corvane {
namespace {

std::string two_decimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string keep_target_exists(const Path& keep)
{
    return "--keep-download: " + display_path(keep) + " exists; not replaced";
}

// A download that ends with another byte count than the one it announced
// is not the served file.
Status check_download_size(uint64_t bytes, uint64_t announced)
{
    // An announced size of 0 means there is no total to compare with, so any byte count passes.
    if (announced != 0 && bytes != announced)
        return Failure{"Download failed: the file holds " + std::to_string(bytes) + " bytes of " +
                       std::to_string(announced)};
    return {};
}

// Moves the complete download to `keep`, never over a file that is there
// (one may have appeared while the download ran).
Status keep_download(const Path& scratch, const Path& keep)
{
    if (const Status moved = platform::move_file(scratch, keep); !moved.ok())
        return Failure{"--keep-download: could not move the download to " + display_path(keep) + ": " +
                       moved.message()};
    return {};
}

}  // namespace

std::string benchmark_scratch_name(uint32_t process_id)
{
    return "CorvaneBenchmark-" + std::to_string(process_id) + ".bin";
}

std::string format_benchmark_report(const BenchmarkFigures& figures)
{
    // Megabytes here are decimal: 25000000 bytes in 2 seconds give 12.50.
    const double speed = static_cast<double>(figures.bytes) / 1000000.0 / figures.seconds;
    return "url: " + figures.url + "\n" + "connections: " + std::to_string(figures.connections) + "\n" +
           "manifest_ms: " + std::to_string(figures.manifest_ms) + "\n" + "bytes: " + std::to_string(figures.bytes) +
           "\n" + "seconds: " + two_decimals(figures.seconds) + "\n" + "speed_mb_s: " + two_decimals(speed) + "\n";
}

Result<std::string> run_benchmark(const std::optional<std::string>& url_override, uint64_t connections,
                                  const HttpSettings& settings, const std::optional<Path>& keep)
{
    using Clock = std::chrono::steady_clock;
    // Refused before anything is fetched: whatever is at that path stays as it is.
    if (keep && platform::path_exists(*keep))
        return Failure{keep_target_exists(*keep)};
    // One client serves both the address request and the download, so both run with the same
    // settings.
    const Result<HttpClient> client = build_http_client(settings);
    if (!client.ok())
        return client.failure();

    // The steady clock never jumps when the system time is adjusted, so the differences taken from
    // it stay valid.
    const Clock::time_point asked = Clock::now();
    BenchmarkFigures figures;
    if (url_override) {
        figures.url = *url_override;
    } else {
        Result<std::string> url = fetch_installer_url(client.value());
        if (!url.ok())
            return url.failure();
        figures.url = std::move(url.value());
    }
    // With an address given by the caller nothing was fetched, so this is close to 0.
    figures.manifest_ms =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
    figures.connections = connections;

    const std::shared_ptr<SetupState> state = new_setup_state();
    set_phase(*state, Phase::Downloading);
    const Result<Path> temp = platform::temp_folder();
    if (!temp.ok())
        return Failure{std::string(NO_TEMPORARY_FOLDER) + temp.message()};
    const Path scratch = temp.value() / benchmark_scratch_name(platform::process_id());
    // Started only after the state and the scratch path are ready, so that the seconds cover the
    // download call alone.
    const Clock::time_point started = Clock::now();
    // A fresh download every time: the benchmark measures the whole of it.
    const Result<Downloaded> downloaded =
        download_installer(client.value(), figures.url, {scratch}, download_progress(*state), connections);
    figures.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Taken from the file itself rather than from the progress counters, which makes the
    // comparison below a check on what reached the disk. A size that cannot be read counts as 0.
    figures.bytes = platform::file_size(scratch).value_or(0);
    Status outcome = downloaded.ok() ? check_download_size(figures.bytes, state->bytes_total.load())
                                     : Status(downloaded.failure());
    // The move depends on the size check, so an incomplete download never reaches the kept path. A
    // failed move turns the outcome into a failure.
    if (outcome.ok() && keep)
        outcome = keep_download(scratch, *keep);
    (void)platform::delete_file(scratch);  // gone unless it was kept
    // Tested after the deletion, so the scratch file is also cleaned up when the download, the
    // check or the move failed.
    if (!outcome.ok())
        return outcome.failure();
    return format_benchmark_report(figures);
}

void run_benchmark_mode(const Path& report_path, uint64_t connections, const std::optional<std::string>& url_override,
                        const std::optional<Path>& keep)
{
    const Result<std::string> report = run_benchmark(url_override, connections, {}, keep);
    // A failure is written to the same file as a report would be, so whoever reads it has to look
    // for the "ERROR: " prefix.
    platform::replace_file(report_path, report.ok() ? report.value() : "ERROR: " + report.message() + "\n");
}

}  // namespace corvane
