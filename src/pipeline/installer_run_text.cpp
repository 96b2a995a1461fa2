/*
 * Words an installer's exit code for messages, in hex or signed decimal.
 */
#include <cstdio>

#include "pipeline/installer_run.h"

namespace corvane {

std::string installer_exit_status(int32_t exit_code)
{
    if (exit_code >= 0)
        return "exit code: " + std::to_string(exit_code);
    // Eight digits and the terminator: a negative code has its high bit set, so -1073741819 fills
    // it as c0000005.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(static_cast<uint32_t>(exit_code)));
    return "exit code: 0x" + std::string(hex);
}

std::string installer_exit_failure(int32_t exit_code)
{
    return "The installer exited with an error (code " + std::to_string(exit_code) + ").";
}

}  // namespace corvane
