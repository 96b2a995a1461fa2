// The operating system's trust check of a signed executable (Windows only).
#pragma once

#include <cstdint>

#include "base/path.h"
#include "platform/files.h"

namespace corvane::platform {

// Asks Windows whether the file carries an Authenticode signature it accepts,
// without any user interface and without revocation checks. Returns the raw
// result: 0 when the signature is accepted, otherwise the trust error (for
// example TRUST_E_NOSIGNATURE), which the caller turns into a reason. The
// check reads the file through `open_file` (whose position it moves), so
// it is the file the caller holds that is checked, not whatever the path
// names by then.
uint32_t check_authenticode(const Path& file, File& open_file);

}  // namespace corvane::platform
