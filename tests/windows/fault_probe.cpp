// A stand-in program for the fault report tests: it installs the fault
// report as the setup does at start-up, then raises the fault it is asked for.
//   fault_probe <invariant|exception|thread-exception|crash|faulting-hook> [silent]
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/process_flags.h"
#include "log/setup_log.h"
#include "main/fatal_report.h"
#include "platform/files.h"

namespace {

// Stands for the handler that was in place before the report: it leaves a
// mark, then faults itself.
void marking_hook(const corvane::Fault&)
{
    corvane::platform::replace_file(corvane::platform::temp_dir() / "previous-hook-ran", "yes");
    corvane::fail_invariant("fault inside the fault report");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string kind = argv[1];
    if (argc > 2 && std::strcmp(argv[2], "silent") == 0)
        corvane::silent_mode.store(true);
    if (kind == "faulting-hook")
        corvane::replace_fault_hook(&marking_hook);

    corvane::log_message("probe started");
    corvane::install_fault_report();

    if (kind == "invariant" || kind == "faulting-hook")
        corvane::fail_invariant("boom");
    if (kind == "exception")
        throw std::runtime_error("escaped\nexception");
    if (kind == "thread-exception") {
        std::thread worker([] { throw std::logic_error("worker gave up"); });
        worker.join();
    }
    if (kind == "crash") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    return 0;
}
