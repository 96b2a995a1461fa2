// The program from start to exit: start-up, the command line, one run mode.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "main/command_line.h"

namespace corvane {

inline constexpr int SILENT_FAILURE_EXIT_CODE = 1;

// Runs the setup with the process's arguments (the first is the program's
// path) and returns the exit code: 1 when a silent installation failed,
// 0 for every other orderly ending.
int run_setup(std::span<const std::string> args);

// "Corvane Setup {version} starting (pid {pid}{, nested under pid {parent}})"
std::string start_banner(uint32_t pid, const std::optional<std::string>& parent_session);

struct ThemeChoice {
    Theme theme;
    std::string_view source;  // "forced on the command line" or "from AppsUseLightTheme"
};

// The theme word of the command line, else the user's app theme setting
// (light when it cannot be read).
ThemeChoice choose_theme(const CommandLine& command_line);

}  // namespace corvane
