// The check a downloaded installer must pass before it is run: it must look
// like a Windows executable and carry an Authenticode signature that Windows
// accepts on this computer. Who signed it is not examined.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/path.h"
#include "base/result.h"
#include "platform/files.h"

namespace corvane {

inline constexpr std::string_view NOT_AN_INSTALLER_MESSAGE =
    "The downloaded file is not a Windows installer. Please try again later.";

// The installer file held open from its check until its process has
// started: others may read it, but nobody can write, rename or delete it
// meanwhile, so the file that runs is the file that was checked.
struct HeldInstaller {
    Path path;
    platform::File file;
};

// Opens the installer and holds it. Fails with
// "Could not read the downloaded installer: {error}".
Result<HeldInstaller> hold_installer(const Path& installer);

// Passes, or fails with one of:
//   "Could not read the downloaded installer: {error}" (read failed),
//   NOT_AN_INSTALLER_MESSAGE (fewer than 2 bytes, or they are not "MZ"),
//   verification_failure(result) (the signature check did not pass).
// Reads and checks the file through the held handle only. Writes exactly
// one log line beginning with "verify: ". The file is left in place either
// way.
Status verify_installer(HeldInstaller& installer);

// A downloaded installer, checked through the handle it is then held by:
// first the manifest's SHA-256 pin when it gave one (an installer that is
// not the one the server announced is refused whatever its signature), then
// verify_installer. Fails with hold_installer's, check_installer_hash's or
// verify_installer's message; every failure writes exactly one log line
// "verify: rejected — {message}", as verify_installer's own do.
Result<HeldInstaller> hold_verified_installer(const Path& installer, const std::optional<std::string>& pinned);

// Why a non-zero trust result refuses the installer: a reason of its own for
// a modified file, a missing signature and an untrusted root, otherwise
// "signature check failed, code 0x{8 upper-case hex digits}".
std::string verification_reason(uint32_t trust_result);

// "The downloaded installer did not pass verification: {reason}. It was not
// run. Please try again later."
std::string verification_failure(uint32_t trust_result);

}  // namespace corvane
