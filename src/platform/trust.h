// The operating system's trust check of a signed executable: the signature,
// who signed it, and whether the signer's certificates were revoked
// (Windows only; the types are portable).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/path.h"
#include "platform/files.h"

namespace corvane::platform {

// One attribute of a certificate's subject: its type's OID ("2.5.4.3" for
// the common name) and its value as text.
struct NameAttribute {
    std::string oid;
    std::string value;
    bool operator==(const NameAttribute&) const = default;
};

// Who signed a file: the signer certificate's subject, in the certificate's
// order, and the SHA-256 of its DER-encoded SubjectPublicKeyInfo in 64
// lower-case hexadecimal digits.
struct SignerIdentity {
    std::vector<NameAttribute> subject;
    std::string public_key_sha256;
};

// The signer's certificate with the certificates the signature carries,
// kept for the revocation check.
class SignerChain;

struct AuthenticodeCheck {
    // 0 when Windows accepts the signature, otherwise the trust error (for
    // example TRUST_E_NOSIGNATURE), which the caller turns into a reason.
    uint32_t trust_result = 0;
    // Who signed, and the chain to check for revocation; set when the
    // signature is accepted.
    std::optional<SignerIdentity> signer;
    std::shared_ptr<const SignerChain> chain;
};

// Asks Windows whether the file carries an Authenticode signature it
// accepts, without any user interface and without revocation checks (see
// check_revocation), and reads the signer. The check reads the file through
// `open_file` (whose position it moves), so it is the file the caller holds
// that is checked, not whatever the path names by then.
AuthenticodeCheck check_authenticode(const Path& file, File& open_file);

// What the revocation check of a signer's chain found.
struct RevocationAnswer {
    enum class Outcome {
        Answered,        // chain_errors holds the chain's error bits
        NoAnswerInTime,  // the check took longer than its limit
        ChainFailed,     // no chain could be built; `failure` says why
    };
    Outcome outcome = Outcome::Answered;
    uint32_t chain_errors = 0;  // CERT_TRUST_* error bits of the whole chain
    std::string failure;
};

// Checks every certificate of the signer's chain but the root for
// revocation, fetching the CRLs and OCSP answers the certificates name.
// Windows gives up a retrieval at `limit` (all retrievals together); the
// caller goes on at `limit` in any case, leaving a check that still waits
// (Wine ignores the retrieval limit) to end on its own.
RevocationAnswer check_revocation(const std::shared_ptr<const SignerChain>& chain,
                                  std::chrono::milliseconds limit);

}  // namespace corvane::platform
