#include <cstdio>

#include "verify/verify_installer.h"

namespace corvane {
namespace {

// Trust results with a reason of their own (WinVerifyTrust's values).
constexpr uint32_t TRUST_E_BAD_DIGEST = 0x80096010;
constexpr uint32_t TRUST_E_NOSIGNATURE = 0x800B0100;
constexpr uint32_t CERT_E_UNTRUSTEDROOT = 0x800B0109;

// The error bits of a certificate chain that concern revocation (CERT_TRUST_*).
constexpr uint32_t CHAIN_REVOKED = 0x00000004;
constexpr uint32_t CHAIN_REVOCATION_UNKNOWN = 0x00000040;
constexpr uint32_t CHAIN_REVOCATION_OFFLINE = 0x01000000;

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

std::string verification_failure_text(std::string_view reason)
{
    return "The downloaded installer did not pass verification: " + std::string(reason) +
           ". It was not run. Please try again later.";
}

std::string verification_failure(uint32_t trust_result)
{
    return verification_failure_text(verification_reason(trust_result));
}

std::string publisher_failure(std::string_view subject)
{
    return verification_failure_text("it is signed by " + std::string(subject) + ", not by Corvane's publisher");
}

std::string announced_version_failure(std::string_view installer, std::string_view announced)
{
    return "The downloaded installer is version " + std::string(installer) + ", but the update server announced " +
           std::string(announced) + ". It was not run.";
}

RevocationVerdict judge_revocation(const platform::RevocationAnswer& answer, std::chrono::milliseconds limit)
{
    using Outcome = platform::RevocationAnswer::Outcome;
    using Kind = RevocationVerdict::Kind;
    switch (answer.outcome) {
    case Outcome::NoAnswerInTime:
        return {Kind::NotChecked, "no answer within " + std::to_string(limit.count() / 1000) + " s"};
    case Outcome::ChainFailed: return {Kind::NotChecked, "the certificate chain could not be built: " + answer.failure};
    case Outcome::Answered: break;
    }
    // A revoked certificate anywhere in the chain decides, whatever the
    // others' answers.
    if (answer.chain_errors & CHAIN_REVOKED)
        return {Kind::Revoked, {}};
    // Windows reports both for a server it could not reach; Wine also for a
    // certificate that names none.
    if (answer.chain_errors & (CHAIN_REVOCATION_OFFLINE | CHAIN_REVOCATION_UNKNOWN))
        return {Kind::NotChecked, "no revocation server answered"};
    return {Kind::Good, {}};
}

}  // namespace corvane
