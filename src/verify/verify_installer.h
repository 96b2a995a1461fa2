// The check a downloaded installer must pass before it is run: it must look
// like a Windows executable, carry an Authenticode signature that Windows
// accepts on this computer, be signed by one of the build's trusted
// publishers with certificates nobody revoked, and be the version the update
// server announced.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/path.h"
#include "base/result.h"
#include "base/version.h"
#include "platform/files.h"
#include "platform/trust.h"

namespace corvane {

inline constexpr std::string_view NOT_AN_INSTALLER_MESSAGE =
    "The downloaded file is not a Windows installer. Please try again later.";

inline constexpr std::string_view VERSION_UNREADABLE_MESSAGE =
    "The downloaded installer did not pass verification: its version cannot be read. It was not run. "
    "Please try again later.";

// How long the revocation check may take, all retrievals together; without
// an answer by then the installer is judged without it.
inline constexpr std::chrono::milliseconds REVOCATION_TIME_LIMIT{15000};

// The installer file held open from its check until its process has
// started: others may read it, but nobody can write, rename or delete it
// meanwhile, so the file that runs is the file that was checked.
struct HeldInstaller {
    Path path;
    platform::File file;
    // The product version of its version resource; set once a downloaded
    // installer passed verification and its resource could be read.
    std::optional<Version> product_version = std::nullopt;
};

// What the update server's manifest states of the installer besides its
// address: its SHA-256, and its product version as the manifest writes it.
struct AnnouncedInstaller {
    std::optional<std::string> sha256;
    std::optional<std::string> version;
};

// Opens the installer and holds it. Fails with
// "Could not read the downloaded installer: {error}".
Result<HeldInstaller> hold_installer(const Path& installer);

// Passes, or fails with one of:
//   "Could not read the downloaded installer: {error}" (read failed),
//   NOT_AN_INSTALLER_MESSAGE (fewer than 2 bytes, or they are not "MZ"),
//   verification_failure(result) (the signature check did not pass),
//   publisher_failure(subject) (another signer than the trusted publishers),
//   verification_failure_text(REVOKED_REASON) (a revoked certificate),
//   VERSION_UNREADABLE_MESSAGE or announced_version_failure(…) (a version is
//   announced and the installer's is unreadable or another).
// Reads and checks the file through the held handle only, and keeps its
// product version. Writes one log line beginning with "verify: " for the
// outcome, after "verify: signed by …" and "verify: revocation not checked:
// …" when the checks got that far. The file is left in place either way.
Status verify_installer(HeldInstaller& installer, const std::optional<std::string>& announced_version);

// A downloaded installer, checked through the handle it is then held by:
// first the manifest's SHA-256 pin when it gave one (an installer that is
// not the one the server announced is refused whatever its signature), then
// verify_installer. Fails with hold_installer's, check_installer_hash's or
// verify_installer's message; every failure writes exactly one log line
// "verify: rejected — {message}", as verify_installer's own do.
Result<HeldInstaller> hold_verified_installer(const Path& installer, const AnnouncedInstaller& announced);

// Why a non-zero trust result refuses the installer: a reason of its own for
// a modified file, a missing signature and an untrusted root, otherwise
// "signature check failed, code 0x{8 upper-case hex digits}".
std::string verification_reason(uint32_t trust_result);

// "The downloaded installer did not pass verification: {reason}. It was not
// run. Please try again later."
std::string verification_failure_text(std::string_view reason);
std::string verification_failure(uint32_t trust_result);

inline constexpr std::string_view REVOKED_REASON = "its signing certificate has been revoked";

// The refusal of a signer who is none of the trusted publishers.
std::string publisher_failure(std::string_view subject);

// "The downloaded installer is version {installer}, but the update server
// announced {announced}. It was not run."
std::string announced_version_failure(std::string_view installer, std::string_view announced);

// What a revocation answer means for the installer.
struct RevocationVerdict {
    enum class Kind { Good, Revoked, NotChecked };
    Kind kind = Kind::Good;
    std::string reason;  // why it could not be checked
};
RevocationVerdict judge_revocation(const platform::RevocationAnswer& answer, std::chrono::milliseconds limit);

}  // namespace corvane
