// The setup window with a scripted installation run in place of the
// pipeline, for the tests under Wine: the real renderer ladder, application
// and screen, fed by a worker thread that moves the record through a script.
//   window_harness.exe <script> [the setup's own arguments: renderer=…, dark, light]
// Scripts:
//   done    downloads, installs, launches and finishes: the window closes itself
//   manual  finishes, but the product must be opened by hand
//   fail    fails while downloading, with a long message; every retry fails the same way
//   hold    stays in the download at 40 % (for pictures of the working screen)
//   steps   moves on once for each time the test releases its semaphore (window_harness.h):
//           runs 1 and 2 connect, download 42 % and fail; later runs finish like manual
#include "window_harness.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "log/setup_log.h"
#include "main/command_line.h"
#include "main/fatal_report.h"
#include "platform/win32/win32.h"
#include "window/renderer_ladder.h"
#include "window/theme.h"

namespace {

using namespace corvane;
using namespace std::chrono_literals;
using corvane::testing::harness_step_semaphore;
using corvane::testing::LONG_FAILURE;

std::string script;         // written once before the window opens
std::atomic<int> runs{0};   // runs started so far
HANDLE steps = nullptr;  // "steps": made before the window opens

void download(SetupState& state, uint64_t total, int percent, std::chrono::milliseconds over)
{
    state.bytes_total.store(total);
    set_phase(state, Phase::Downloading);
    for (int step = 1; step <= percent; ++step) {
        state.bytes_done.store(total * step / 100);
        std::this_thread::sleep_for(over / percent);
    }
}

// Waits until the test lets the run take its next step.
void wait_for_step()
{
    WaitForSingleObject(steps, 60000);
}

void play(std::shared_ptr<SetupState> state, int run)
{
    std::this_thread::sleep_for(300ms);
    if (script == "steps" && run <= 2) {
        wait_for_step();
        download(*state, 100'000'000, 42, 400ms);
        wait_for_step();
        record_failure(*state, LONG_FAILURE);
        return;
    }
    if (script == "hold") {
        download(*state, 100'000'000, 40, 400ms);
        return;
    }
    if (script == "fail") {
        download(*state, 100'000'000, 40, 400ms);
        record_failure(*state, LONG_FAILURE);
        return;
    }
    download(*state, 100'000'000, 100, 1500ms);
    set_phase(*state, Phase::Installing);
    std::this_thread::sleep_for(1000ms);
    set_phase(*state, Phase::Launching);
    std::this_thread::sleep_for(300ms);
    if (script == "manual" || script == "steps")
        state->launch_manually.store(true);
    set_phase(*state, Phase::Done);
}

void scripted_run(std::shared_ptr<SetupState> state, RunOptions options)
{
    const int number = ++runs;
    log_message("harness: run " + std::to_string(number) + " started" +
                (options.url_override ? " for " + *options.url_override : std::string()));
    std::thread(play, std::move(state), number).detach();
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(platform::narrow(argv[i]));
    script = args.size() > 1 ? args[1] : "done";
    if (script == "steps")  // a count: steps the test allows before the run waits for them still count
        steps = CreateSemaphoreW(nullptr, 0, 100, harness_step_semaphore(GetCurrentProcessId()).c_str());

    reset_log();
    log_message("window harness (" + script + ")");
    install_fault_report();
    const CommandLine command_line = parse_command_line(args);
    install_palette(command_line.theme == Theme::Dark);
    const std::vector<RendererRung> ladder = parse_renderer_pin(command_line.renderer);
    log_message("opening the setup window");
    run_renderer_ladder(ladder, RunOptions{command_line.url}, &scripted_run, &report_fatal);
    std::_Exit(0);  // like the setup: scripted workers may still run
}
