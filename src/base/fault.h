// Internal faults: a broken invariant of the program's own, an exception that
// escapes to the top of a thread, a crash. They are never caught: the
// installed fault hook reports them and the process ends at once, without
// unwinding and without letting other threads finish their work.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view UNKNOWN_LOCATION = "<unknown location>";
inline constexpr std::string_view NON_STRING_PAYLOAD = "<non-string panic payload>";

// Exit status of a process ended by a fault (the one abort() gives).
inline constexpr uint32_t FAULT_EXIT_CODE = 3;

struct Fault {
    std::string payload;   // the fault's message text
    std::string location;  // "{file}:{line}", or UNKNOWN_LOCATION
};

using FaultHook = void (*)(const Fault&);

// Installs `hook` for every thread and returns the hook it replaces. The hook
// in place at start-up writes the fault to the error stream.
FaultHook replace_fault_hook(FaultHook hook);

// Runs the current hook, then ends the process with `exit_code`. A fault
// raised while a hook is running (on any thread) ends the process at once,
// without a second report.
[[noreturn]] void raise_fault(const Fault& fault, uint32_t exit_code = FAULT_EXIT_CODE);

// The fault for the exception being handled (inside std::terminate): its
// what() text, a thrown string's text, or NON_STRING_PAYLOAD.
Fault fault_from_current_exception();

// Inside a catch block: the text the caught exception carries (what(), a
// thrown string), or nullopt when it carries none.
std::optional<std::string> current_exception_message();

std::string fault_location(const std::source_location& where);

// Raises a fault for a broken invariant, with the caller's source location.
[[noreturn]] void fail_invariant(std::string_view what,
                                 const std::source_location& where = std::source_location::current());

inline void check_invariant(bool holds, std::string_view what,
                            const std::source_location& where = std::source_location::current())
{
    if (!holds)
        fail_invariant(what, where);
}

}  // namespace corvane
