/*
 * Ends the process on an internal fault and supplies the text such a fault carries. Faults go
 * through raise_fault, which hands them to one process-wide hook and then exits. The hook pointer
 * and the in-progress flag are atomics because threads share them.
 */
#include "base/fault.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace corvane {
namespace {

void write_fault_to_error_stream(const Fault& fault)
{
    std::fprintf(stderr, "internal fault at %s: %s\n", fault.location.c_str(), fault.payload.c_str());
    std::fflush(stderr);
}

std::atomic<FaultHook> current_hook{&write_fault_to_error_stream};
std::atomic<bool> fault_in_progress{false};

}  // namespace

FaultHook replace_fault_hook(FaultHook hook)
{
    return current_hook.exchange(hook);
}

void raise_fault(const Fault& fault, uint32_t exit_code)
{
    // exchange returns the old value, so the first fault alone runs the hook. A second one, from
    // another thread or from the hook itself, goes straight to the exit, even if that cuts the
    // first report short.
    if (!fault_in_progress.exchange(true))
        current_hook.load()(fault);
    std::_Exit(static_cast<int>(exit_code));
}

std::optional<std::string> current_exception_message()
{
    try {
        // A bare throw with no exception in flight calls std::terminate, so call this from a
        // handler.
        throw;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        if (text)
            return std::string(text);
    } catch (...) {
    }
    return std::nullopt;
}

Fault fault_from_current_exception()
{
    Fault fault{std::string(NON_STRING_PAYLOAD), std::string(UNKNOWN_LOCATION)};
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (...) {
            fault.payload = current_exception_message().value_or(std::string(NON_STRING_PAYLOAD));
        }
    }
    return fault;
}

std::string fault_location(const std::source_location& where)
{
    return std::string(where.file_name()) + ":" + std::to_string(where.line());
}

void fail_invariant(std::string_view what, const std::source_location& where)
{
    raise_fault(Fault{std::string(what), fault_location(where)});
}

}  // namespace corvane
