// Benchmark mode: how long the update server takes to name the installer and
// how fast the installer downloads over a given number of connections,
// written to a small report file. Nothing is installed, no file is left
// behind but the report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/path.h"
#include "base/result.h"
#include "net/http_client.h"

namespace corvane {

// The scratch file's name carries the process id, so that two benchmarks in
// one temporary folder never write into each other's file.
std::string benchmark_scratch_name(uint32_t process_id);

struct BenchmarkFigures {
    std::string url;
    uint64_t connections = 0;
    uint64_t manifest_ms = 0;
    uint64_t bytes = 0;
    double seconds = 0;
};

// The six-line report.
std::string format_benchmark_report(const BenchmarkFigures& figures);

// Measures one download into the scratch file in the temporary folder and
// deletes it again: the report text, or the failure message. A download
// that ends with another byte count than the total it announced is a
// failure. With `keep`, a complete download is moved there instead; a file
// already at that path is never replaced ("--keep-download: {path} exists;
// not replaced", checked before the download starts), and a failed
// download keeps nothing.
Result<std::string> run_benchmark(const std::optional<std::string>& url_override, uint64_t connections,
                                  const HttpSettings& settings = {}, const std::optional<Path>& keep = std::nullopt);

// Runs the benchmark and writes the report (or "ERROR: {message}") at
// `report_path`, replacing its content; a report that cannot be written is
// given up silently.
void run_benchmark_mode(const Path& report_path, uint64_t connections, const std::optional<std::string>& url_override,
                        const std::optional<Path>& keep = std::nullopt);

}  // namespace corvane
