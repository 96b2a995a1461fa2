// One setup at a time in a user's session.
//
// What the guard guarantees: a top-level setup process (one the user
// started, not one an installer of ours started) holds the session's setup
// guard from before it touches the setup log until the process ends, by
// whatever way it ends: the system releases the guard of a process that
// crashed or was killed, and the next setup takes it over. While one holds
// it, no other top-level setup of the session gets past its start: a
// windowed one brings the running setup's window to the front and exits
// with 0 without touching the log; a silent or benchmark one waits for the
// guard (up to SETUP_GUARD_WAIT) and then runs, appending to the log, or
// gives up with exit code 1 and "Another Corvane setup is running." appended
// to the log. So what a top-level setup keeps in the temporary folder (the
// log, the work folders, a download it means to resume) has one owner at a
// time. A nested setup (CORVANE_SETUP_SESSION set: started by an installer
// that a setup runs) runs inside its parent's guard and does not take it;
// its parent is waiting for that installer meanwhile, not downloading.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "main/command_line.h"
#include "platform/session_mutex.h"

namespace corvane {

inline constexpr std::string_view SETUP_GUARD_NAME = "CorvaneOnlineSetup";
inline constexpr std::chrono::minutes SETUP_GUARD_WAIT{10};
inline constexpr std::string_view ANOTHER_SETUP_RUNNING = "Another Corvane setup is running.";

struct SetupGuard {
    // Held until the process ends; nullopt when the system could not give
    // one (the setup then runs without it, as it would alone).
    std::optional<platform::SessionMutex> mutex;
    // Another setup ran first: this one appends to its log instead of
    // starting the log afresh.
    bool waited = false;
    // For the log once it is started: the guard was taken over from a
    // setup that ended without releasing it, or could not be had.
    std::optional<std::string> note;
};

// Takes the guard for a top-level run in `mode`, or returns the exit code
// the process ends with instead (0 when a windowed setup showed the running
// one, 1 when a silent or benchmark one gave up waiting).
std::variant<SetupGuard, int> take_setup_guard(RunMode mode);

}  // namespace corvane
