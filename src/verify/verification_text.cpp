#include <cstdio>

#include "verify/verify_installer.h"

namespace corvane {
namespace {

// Trust results with a reason of their own (WinVerifyTrust's values).
constexpr uint32_t TRUST_E_BAD_DIGEST = 0x80096010;
constexpr uint32_t TRUST_E_NOSIGNATURE = 0x800B0100;
constexpr uint32_t CERT_E_UNTRUSTEDROOT = 0x800B0109;

}  // namespace

std::string verification_reason(uint32_t trust_result)
{
    switch (trust_result) {
    case TRUST_E_BAD_DIGEST: return "it was modified after it was signed";
    case TRUST_E_NOSIGNATURE: return "it is not signed";
    case CERT_E_UNTRUSTEDROOT: return "its signature is not trusted on this computer";
    }
    char code[9];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(trust_result));
    return "signature check failed, code 0x" + std::string(code);
}

std::string verification_failure(uint32_t trust_result)
{
    return "The downloaded installer did not pass verification: " + verification_reason(trust_result) +
           ". It was not run. Please try again later.";
}

}  // namespace corvane
