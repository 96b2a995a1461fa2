#include "main/entry.h"

#include "base/contract.h"
#include "base/process_flags.h"
#include "log/setup_log.h"
#include "main/benchmark.h"
#include "main/environment_report.h"
#include "main/fatal_report.h"
#include "main/setup_guard.h"
#include "net/build_config.h"
#include "pipeline/pipeline.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "window/renderer_ladder.h"
#include "window/theme.h"

namespace corvane {
namespace {

// What every run of the process is given from the command line.
RunOptions run_options(const CommandLine& command_line)
{
    return {command_line.url, command_line.allow_downgrade};
}

// Installs without a window and without starting the product; the outcome
// goes to the log and the exit code only.
int run_silent_mode(const CommandLine& command_line)
{
    silent_mode.store(true);
    log_message("silent mode (/S): no window, no auto-launch");
    const std::shared_ptr<SetupState> state = new_setup_state();  // nothing reads it; the pipeline reports into it
    const Status outcome = run_pipeline(run_options(command_line), state, RUN_CONNECTIONS, true);
    if (!outcome.ok()) {
        log_message("silent install failed: " + outcome.message());
        return SILENT_FAILURE_EXIT_CODE;
    }
    log_message("silent install finished");
    return 0;
}

int run_windowed_mode(const CommandLine& command_line)
{
    const ThemeChoice choice = choose_theme(command_line);
    install_palette(choice.theme == Theme::Dark);
    log_message("theme: " + std::string(choice.theme == Theme::Dark ? "dark" : "light") + " (" +
                std::string(choice.source) + ")");
    const std::vector<RendererRung> ladder = parse_renderer_pin(command_line.renderer);
    log_message("opening the setup window");
    run_renderer_ladder(ladder, run_options(command_line), &start_worker, &report_fatal);
    return 0;
}

}  // namespace

int run_setup(std::span<const std::string> args)
{
    const CommandLine command_line = parse_command_line(args);
    const RunMode mode = choose_run_mode(command_line);
    // A setup started from inside an installer that this program runs finds
    // the marker, runs inside the guard of the setup that started it and
    // appends to its log.
    const std::optional<std::string> parent_session = platform::environment_variable(SESSION_MARKER_VARIABLE);
    std::optional<SetupGuard> guard;  // held until the process ends
    if (!parent_session) {
        std::variant<SetupGuard, int> taken = take_setup_guard(mode);
        if (const int* exit_code = std::get_if<int>(&taken))
            return *exit_code;
        guard = std::move(std::get<SetupGuard>(taken));
        if (!guard->waited)
            reset_log();
    }
    log_message(start_banner(platform::process_id(), parent_session));
    if (guard && guard->note)
        log_message(*guard->note);
    write_environment_report();
    install_fault_report();

    switch (mode) {
    case RunMode::Benchmark:
        run_benchmark_mode(path_from_utf8(command_line.benchmark_report), command_line.connections, command_line.url,
                           command_line.keep_download ? std::optional<Path>(path_from_utf8(*command_line.keep_download))
                                                      : std::nullopt);
        return 0;
    case RunMode::Silent: return run_silent_mode(command_line);
    case RunMode::Windowed: break;
    }
    return run_windowed_mode(command_line);
}

std::string start_banner(uint32_t pid, const std::optional<std::string>& parent_session)
{
    std::string banner = "Corvane Setup " + std::string(SETUP_VERSION) + " starting (pid " + std::to_string(pid);
    if (parent_session)
        banner += ", nested under pid " + *parent_session;
    return banner + ")";
}

ThemeChoice choose_theme(const CommandLine& command_line)
{
    if (command_line.theme)
        return {*command_line.theme, "forced on the command line"};

    std::optional<uint32_t> apps_use_light_theme;
    if (const auto key = platform::RegistryKey::open(
            platform::RegistryRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"))
        apps_use_light_theme = key->read_dword("AppsUseLightTheme");
    return {apps_use_light_theme == 0u ? Theme::Dark : Theme::Light, "from AppsUseLightTheme"};
}

}  // namespace corvane
