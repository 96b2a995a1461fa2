// The check a downloaded installer must pass before it is run: it must look
// like a Windows executable and carry an Authenticode signature that Windows
// accepts on this computer. Who signed it is not examined.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/path.h"
#include "base/result.h"

namespace corvane {

inline constexpr std::string_view NOT_AN_INSTALLER_MESSAGE =
    "The downloaded file is not a Windows installer. Please try again later.";

// Passes, or fails with one of:
//   "Could not read the downloaded installer: {error}" (open or read failed),
//   NOT_AN_INSTALLER_MESSAGE (fewer than 2 bytes, or they are not "MZ"),
//   verification_failure(result) (the signature check did not pass).
// Writes exactly one log line beginning with "verify: ". The file is left in
// place either way.
Status verify_installer(const Path& installer);

// Why a non-zero trust result refuses the installer: a reason of its own for
// a modified file, a missing signature and an untrusted root, otherwise
// "signature check failed, code 0x{8 upper-case hex digits}".
std::string verification_reason(uint32_t trust_result);

// "The downloaded installer did not pass verification: {reason}. It was not
// run. Please try again later."
std::string verification_failure(uint32_t trust_result);

}  // namespace corvane
