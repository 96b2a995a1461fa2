/*
 * Decides whether a top-level setup may go on, by trying a session-wide mutex first without
 * waiting. A free mutex, or one that cannot be opened, yields a guard at once; a busy one ends a
 * windowed run and makes the other modes wait. The caller has to keep the guard alive, since it
 * owns the mutex.
 */
#include "main/setup_guard.h"

#include "log/setup_log.h"
#include "main/entry.h"
#include "platform/desktop.h"
#include "platform/system.h"
#include "window/renderer_ladder.h"

namespace corvane {
namespace {

std::chrono::milliseconds guard_wait()
{
#ifdef CORVANE_TEST_HOOKS
    // Tests only: a shorter wait, so that giving up costs seconds.
    if (const auto wait = platform::environment_milliseconds("CORVANE_TEST_SETUP_GUARD_WAIT_MS"))
        return *wait;
#endif
    return SETUP_GUARD_WAIT;
}

std::optional<std::string> take_over_note(platform::SessionMutex::Taken taken)
{
    if (taken != platform::SessionMutex::Taken::Abandoned)
        return std::nullopt;
    // Returned rather than logged, because run_setup may still reset the log, which would erase
    // the entry.
    return "setup guard: the previous setup ended without releasing it; taken over";
}

}  // namespace

std::variant<SetupGuard, int> take_setup_guard(RunMode mode)
{
    using Taken = platform::SessionMutex::Taken;
    Result<platform::SessionMutex> mutex = platform::SessionMutex::open(SETUP_GUARD_NAME);
    if (!mutex.ok())
        return SetupGuard{std::nullopt, false, "setup guard unavailable, going on without it: " + mutex.message()};
    const Taken at_once = mutex.value().take(std::chrono::milliseconds(0));
    if (at_once != Taken::NotInTime)
        return SetupGuard{std::move(mutex.value()), false, take_over_note(at_once)};

    // Another setup runs. The log is its log until it ends: nothing is
    // reset, and the few lines of this process are appended.
    if (mode == RunMode::Windowed) {
        platform::bring_window_to_front(WINDOW_TITLE);
        return 0;
    }
    // The pid tells these lines apart from those the running setup writes to the same log.
    const std::string self = "setup pid " + std::to_string(platform::process_id()) + ": ";
    const std::chrono::milliseconds wait = guard_wait();
    log_message(self + "another Corvane setup is running; waiting up to " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) +
                " s for it to end");
    const Taken after_wait = mutex.value().take(wait);
    if (after_wait == Taken::NotInTime) {
        log_message(self + std::string(ANOTHER_SETUP_RUNNING));
        return SILENT_FAILURE_EXIT_CODE;
    }
    // The true is `waited`: it keeps run_setup from resetting the log that holds the earlier
    // setup's entries.
    return SetupGuard{std::move(mutex.value()), true, take_over_note(after_wait)};
}

}  // namespace corvane
