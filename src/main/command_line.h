// The command line: which options are present and what they say. Arguments
// that match nothing are ignored without a message.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace corvane {

enum class RunMode { Windowed, Silent, Benchmark };
enum class Theme { Dark, Light };

inline constexpr std::string_view DEFAULT_BENCHMARK_REPORT = "benchmark-report.txt";
inline constexpr uint64_t DEFAULT_CONNECTIONS = 8;

struct CommandLine {
    bool benchmark = false;
    std::string benchmark_report = std::string(DEFAULT_BENCHMARK_REPORT);
    uint64_t connections = DEFAULT_CONNECTIONS;  // used by benchmark mode only
    std::optional<std::string> url;
    std::optional<std::string> keep_download;  // benchmark mode moves its download here instead of deleting it
    // An older installer may replace a newer install: asked for by the person
    // running the setup, never by the update server.
    bool allow_downgrade = false;
    bool silent = false;
    std::optional<Theme> theme;
    std::optional<std::string> renderer;  // the lower-cased value after "renderer="
};

// `args` are all of the process's arguments; the first one, the program's
// own path, is never taken as an option.
CommandLine parse_command_line(std::span<const std::string> args);

// Benchmark if asked for, else silent if asked for, else windowed.
RunMode choose_run_mode(const CommandLine& command_line);

}  // namespace corvane
