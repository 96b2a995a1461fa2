/*
 * Decodes a DER PKCS#7 signature with OpenSSL and extracts its first signer's subject attributes
 * and public key hash. read_signer parses the structure, finds the signer certificate inside it
 * and passes that certificate to the two helpers. The certificate is borrowed from the parsed
 * signature, so the signature must stay alive until both helpers have copied what they need into
 * strings.
 */
#include "signer.h"

#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>

#include "base/sha256.h"

namespace corvane::publish {
namespace {

// Lets unique_ptr release the parsed signature on every return path, along with the certificates
// it owns.
struct Pkcs7Free {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct SignersFree {
    // PKCS7_get0_signers returns a stack it allocates, of certificates the signature owns.
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};
// For buffers OpenSSL allocates itself, which must go back through its own allocator.
struct BytesFree {
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

Result<std::vector<platform::NameAttribute>> subject_of(X509* certificate)
{
    std::vector<platform::NameAttribute> subject;
    const X509_NAME* name = X509_get_subject_name(certificate);
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        char oid[128];
        // The final 1 asks for the dotted number even when OpenSSL knows a name for the type, so
        // the result does not depend on its name table.
        if (OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(entry), 1) <= 0)
            return Failure{"an attribute of the signer's subject has no readable type"};
        unsigned char* utf8 = nullptr;
        // Converts whatever string type the certificate uses and allocates the result. A negative
        // length means failure; zero is accepted as an empty value.
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        if (length < 0)
            return Failure{"an attribute of the signer's subject is not text"};
        const std::unique_ptr<unsigned char, BytesFree> owned(utf8);
        subject.push_back({oid, std::string(reinterpret_cast<const char*>(utf8), size_t(length))});
    }
    return subject;
}

Result<std::string> public_key_sha256(X509* certificate)
{
    unsigned char* der = nullptr;
    // Given a null pointer, the encoder allocates the buffer. The encoding covers the algorithm as
    // well as the key, so another certificate for the same key gives the same hash.
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
    if (length <= 0)
        return Failure{"the signer's public key cannot be encoded"};
    const std::unique_ptr<unsigned char, BytesFree> owned(der);
    return sha256_hex(std::string_view(reinterpret_cast<const char*>(der), size_t(length)));
}

}  // namespace

Result<platform::SignerIdentity> read_signer(std::string_view pkcs7_der)
{
    const auto* next = reinterpret_cast<const unsigned char*>(pkcs7_der.data());
    // The decoder advances the pointer it is given, hence the separate variable.
    const std::unique_ptr<PKCS7, Pkcs7Free> signature(d2i_PKCS7(nullptr, &next, long(pkcs7_der.size())));
    if (!signature || !PKCS7_type_is_signed(signature.get()))
        return Failure{"the signature is not a PKCS#7 SignedData"};
    // The signer is found among the certificates the signature carries, by
    // the issuer and serial number its signer information names.
    const std::unique_ptr<STACK_OF(X509), SignersFree> signers(PKCS7_get0_signers(signature.get(), nullptr, 0));
    if (!signers || sk_X509_num(signers.get()) == 0)
        return Failure{"the signature carries no signer certificate"};
    // Not owned here: the signature frees it. `signers` is declared after `signature`, so the
    // stack is released first.
    X509* signer = sk_X509_value(signers.get(), 0);
    Result<std::vector<platform::NameAttribute>> subject = subject_of(signer);
    if (!subject.ok())
        return subject.failure();
    Result<std::string> key = public_key_sha256(signer);
    if (!key.ok())
        return key.failure();
    return platform::SignerIdentity{std::move(subject.value()), std::move(key.value())};
}

}  // namespace corvane::publish
