// The operating system's trust check of a signed executable (Windows only).
#pragma once

#include <cstdint>

#include "base/path.h"

namespace corvane::platform {

// Asks Windows whether the file carries an Authenticode signature it accepts,
// without any user interface and without revocation checks. Returns the raw
// result: 0 when the signature is accepted, otherwise the trust error (for
// example TRUST_E_NOSIGNATURE), which the caller turns into a reason.
uint32_t check_authenticode(const Path& file);

}  // namespace corvane::platform
