// Who signed an Authenticode signature, read with OpenSSL: the signer
// certificate's subject and public key, in the form the trusted publishers'
// rule compares (verify/trusted_publisher.h). It reads; it does not judge
// whether the signature holds.
#pragma once

#include <string_view>

#include "base/result.h"
#include "platform/trust.h"

namespace corvane::publish {

// The signer of a PKCS#7 SignedData in DER (a PE file's Authenticode
// signature): its subject in the certificate's order, each attribute by its
// OID with its value in UTF-8, and the SHA-256 of its SubjectPublicKeyInfo.
Result<platform::SignerIdentity> read_signer(std::string_view pkcs7_der);

}  // namespace corvane::publish
