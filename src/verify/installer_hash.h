// The check of an installer against the SHA-256 the update server pinned in
// its manifest. It runs before the signature check, over a file the caller
// has already opened, so the bytes hashed are the bytes later verified and run.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/files.h"

namespace corvane {

inline constexpr std::string_view CHECKSUM_MISMATCH_MESSAGE =
    "The downloaded installer did not pass verification: its checksum does not match the update server's. "
    "It was not run. Please try again later.";

// The SHA-256 of the whole file, as 64 lower-case hexadecimal digits, read
// sequentially in large pieces from its start; the file is left at its start
// for the checks that follow on the same handle. Fails
// with "Could not read the downloaded installer: {error}" when a read fails.
Result<std::string> sha256_of_file(platform::File& file);

// Passes when `file` hashes to `pinned` (64 lower-case hexadecimal
// digits, as the manifest reader keeps them). Otherwise fails with
// CHECKSUM_MISMATCH_MESSAGE, or with the read failure of sha256_of_file, and
// logs "sha256: rejected — expected {pinned}, got {actual}" (or the read
// failure). A match logs "sha256: matches the update server's ({pinned})".
Status check_installer_hash(platform::File& file, std::string_view pinned);

}  // namespace corvane
