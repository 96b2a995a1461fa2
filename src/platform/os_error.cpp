/*
 * Puts the system's text for an error code before the code itself.
 */
#include "platform/system.h"

namespace corvane::platform {

std::string describe_os_error(uint32_t code)
{
    return system_error_text(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace corvane::platform
