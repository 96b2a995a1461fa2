#include "main/benchmark.h"

#include <chrono>
#include <cstdio>

#include "net/download.h"
#include "net/manifest.h"
#include "pipeline/setup_state.h"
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

}  // namespace

std::string benchmark_scratch_name(uint32_t process_id)
{
    return "CorvaneBenchmark-" + std::to_string(process_id) + ".bin";
}

std::string format_benchmark_report(const BenchmarkFigures& figures)
{
    const double speed = static_cast<double>(figures.bytes) / 1000000.0 / figures.seconds;
    return "url: " + figures.url + "\n" + "connections: " + std::to_string(figures.connections) + "\n" +
           "manifest_ms: " + std::to_string(figures.manifest_ms) + "\n" + "bytes: " + std::to_string(figures.bytes) +
           "\n" + "seconds: " + two_decimals(figures.seconds) + "\n" + "speed_mb_s: " + two_decimals(speed) + "\n";
}

Result<std::string> run_benchmark(const std::optional<std::string>& url_override, uint64_t connections,
                                  const HttpSettings& settings, const std::optional<Path>& keep)
{
    using Clock = std::chrono::steady_clock;
    const Result<HttpClient> client = build_http_client(settings);
    if (!client.ok())
        return client.failure();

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
    figures.manifest_ms =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
    figures.connections = connections;

    const std::shared_ptr<SetupState> state = new_setup_state();
    set_phase(*state, Phase::Downloading);
    const Result<Path> temp = platform::temp_folder();
    if (!temp.ok())
        return Failure{"Could not create a temporary folder: " + temp.message()};
    const Path scratch = temp.value() / benchmark_scratch_name(platform::process_id());
    const Clock::time_point started = Clock::now();
    // A fresh download every time: the benchmark measures the whole of it.
    const Result<Downloaded> downloaded =
        download_installer(client.value(), figures.url, {scratch}, download_progress(*state), connections);
    figures.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    figures.bytes = platform::file_size(scratch).value_or(0);
    if (!keep || !platform::move_file(scratch, *keep).ok())
        (void)platform::delete_file(scratch);
    if (!downloaded.ok())
        return downloaded.failure();
    const uint64_t total = state->bytes_total.load();
    if (total != 0 && figures.bytes != total)
        return Failure{"Download failed: the file holds " + std::to_string(figures.bytes) + " bytes of " +
                       std::to_string(total)};
    return format_benchmark_report(figures);
}

void run_benchmark_mode(const Path& report_path, uint64_t connections, const std::optional<std::string>& url_override,
                        const std::optional<Path>& keep)
{
    const Result<std::string> report = run_benchmark(url_override, connections, {}, keep);
    platform::replace_file(report_path, report.ok() ? report.value() : "ERROR: " + report.message() + "\n");
}

}  // namespace corvane
