/*
 * Hands out task numbers and words the report of a crashed task.
 */
#include "base/tasks.h"

namespace corvane {

std::string task_panic_text(uint64_t id, const std::optional<std::string>& message)
{
    if (message)
        return "task " + std::to_string(id) + " panicked with message " + *message;
    return "task " + std::to_string(id) + " panicked";
}

uint64_t next_task_id()
{
    // Atomic, so concurrent callers get different numbers; the first is 1.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

}  // namespace corvane
