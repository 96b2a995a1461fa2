/*
 * Hashes an already open installer piece by piece and compares the digest with the pinned one,
 * logging the outcome either way. Both functions use the caller's file object and so move its read
 * position.
 */
#include "verify/installer_hash.h"

#include "base/sha256.h"
#include "log/setup_log.h"

namespace corvane {

Result<std::string> sha256_of_file(platform::File& file)
{
    // The same open file is checked further after the hash: read it from its
    // start and leave it there.
    Sha256 hash;
    if (Status rewound = file.rewind(); !rewound.ok())
        return Failure{"Could not read the downloaded installer: " + rewound.message()};
    for (;;) {
        const Result<std::string> piece = file.read(platform::READ_PIECE);
        if (!piece.ok())
            return Failure{"Could not read the downloaded installer: " + piece.message()};
        // An empty piece means the end of the file, not an error.
        if (piece.value().empty())
            break;
        hash.update(piece.value());
    }
    // The finished digest is withheld if this fails, because later checks would not start at the
    // first byte.
    if (Status rewound = file.rewind(); !rewound.ok())
        return Failure{"Could not read the downloaded installer: " + rewound.message()};
    return hash.hex_digest();
}

Status check_installer_hash(platform::File& file, std::string_view pinned)
{
    const Result<std::string> actual = sha256_of_file(file);
    if (!actual.ok()) {
        log_message("sha256: rejected — " + actual.message());
        return actual.failure();
    }
    // Compared exactly, so a pin in upper-case digits would be refused.
    if (actual.value() != pinned) {
        log_message("sha256: rejected — expected " + std::string(pinned) + ", got " + actual.value());
        return Failure{std::string(CHECKSUM_MISMATCH_MESSAGE)};
    }
    log_message("sha256: matches the update server's (" + std::string(pinned) + ")");
    return {};
}

}  // namespace corvane
