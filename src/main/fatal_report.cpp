/*
 * Leads uncaught exceptions and crashes into the one path that internal faults take. The terminate
 * and crash handlers only build a Fault and raise it. The installed hook then reports it through
 * report_fatal and passes it to the hook it replaced.
 */
#include "main/fatal_report.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "base/process_flags.h"
#include "log/setup_log.h"
#include "platform/crash.h"
#include "platform/desktop.h"

namespace corvane {
namespace {

// The hook that was in place before install_fault_report.
std::atomic<FaultHook> previous_fault_hook{nullptr};

void report_internal_fault(const Fault& fault)
{
    report_fatal(internal_fault_message(fault));
    if (const FaultHook previous = previous_fault_hook.load())
        previous(fault);
}

[[noreturn]] void on_terminate()
{
    raise_fault(fault_from_current_exception());
}

void on_crash(uint32_t code, uintptr_t address)
{
    // The longest text is 60 characters, with 8 and 16 hex digits, so 96 bytes hold it whole.
    char payload[96];
    std::snprintf(payload, sizeof payload, "unhandled exception 0x%08X at address 0x%016llX", code,
                  static_cast<unsigned long long>(address));
    raise_fault(Fault{payload, std::string(UNKNOWN_LOCATION)}, code);
}

}  // namespace

void report_fatal(std::string_view message)
{
    // Logged before the box, which blocks until someone dismisses it.
    log_message("FATAL: " + one_line_message(message));
    if (silent_mode.load())
        return;
    platform::show_error_box(FATAL_BOX_CAPTION, fatal_box_text(message, display_path(log_file_path())));
}

void install_fault_report()
{
    previous_fault_hook.store(replace_fault_hook(&report_internal_fault));
    std::set_terminate(&on_terminate);
    platform::install_crash_handler(&on_crash);
}

}  // namespace corvane
