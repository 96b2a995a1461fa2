/*
 * Pins down the exact wording shown or logged when a downloaded installer is refused, and the
 * verdict drawn from a revocation check. The text tests go from a numeric trust result to a short
 * reason, and from a reason to the full message around it. The revocation test feeds made-up chain
 * answers to the judging function, so no network or certificate is needed. Since whole strings are
 * compared, any change of wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include "verify/verify_installer.h"

namespace corvane {
namespace {

// Three codes have a sentence of their own; the others fall back to the code itself, as 0x and
// eight capital hex digits, so 1 reads 0x00000001.
TEST(VerificationText, ReasonForEachTrustResult)
{
    const struct {
        uint32_t result;
        const char* reason;
    } cases[] = {
        {0x80096010, "it was modified after it was signed"},                // TRUST_E_BAD_DIGEST
        {0x800B0100, "it is not signed"},                                   // TRUST_E_NOSIGNATURE
        {0x800B0109, "its signature is not trusted on this computer"},      // CERT_E_UNTRUSTEDROOT
        {0x800B0101, "signature check failed, code 0x800B0101"},            // CERT_E_EXPIRED
        {0x800B0003, "signature check failed, code 0x800B0003"},            // not a file form it knows
        {0x00000001, "signature check failed, code 0x00000001"},            // padded to 8 digits
        {0xFFFFFFFF, "signature check failed, code 0xFFFFFFFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verification_reason(c.result), c.reason) << std::hex << c.result;
}

TEST(VerificationText, FailureMessageWrapsTheReason)
{
    // One row with a worded reason and one with a bare code show that both kinds fit the same
    // sentence.
    EXPECT_EQ(verification_failure(0x800B0100),
              "The downloaded installer did not pass verification: it is not signed. It was not run. "
              "Please try again later.");
    EXPECT_EQ(verification_failure(0x800B010A),
              "The downloaded installer did not pass verification: signature check failed, code 0x800B010A. "
              "It was not run. Please try again later.");
}

TEST(VerificationText, RefusalsOfThePublisherAndTheVersion)
{
    // The subject text goes into the message as it stands, commas included.
    EXPECT_EQ(publisher_failure("CN=Other Vendor Signer, O=Other Vendor"),
              "The downloaded installer did not pass verification: it is signed by CN=Other Vendor Signer, "
              "O=Other Vendor, not by Corvane's publisher. It was not run. Please try again later.");
    EXPECT_EQ(verification_failure_text(REVOKED_REASON),
              "The downloaded installer did not pass verification: its signing certificate has been revoked. "
              "It was not run. Please try again later.");
    // A version mismatch has its own sentence, without the advice to try again later.
    EXPECT_EQ(announced_version_failure("1.2.3.0", "1.2.4"),
              "The downloaded installer is version 1.2.3.0, but the update server announced 1.2.4. It was not run.");
}

// What the chain's revocation answer means: a revoked certificate anywhere
// refuses the installer, whatever the others say; no answer lets it pass
// with its reason for the log.
TEST(VerificationText, RevocationAnswers)
{
    using Outcome = platform::RevocationAnswer::Outcome;
    using Kind = RevocationVerdict::Kind;
    // The bits are written out as numbers, so the test does not depend on the Windows headers.
    constexpr uint32_t REVOKED = 0x4;            // CERT_TRUST_IS_REVOKED
    constexpr uint32_t UNKNOWN = 0x40;           // CERT_TRUST_REVOCATION_STATUS_UNKNOWN
    constexpr uint32_t OFFLINE = 0x01000000;     // CERT_TRUST_IS_OFFLINE_REVOCATION
    constexpr uint32_t UNTRUSTED_ROOT = 0x20;    // CERT_TRUST_IS_UNTRUSTED_ROOT: not revocation's business
    const struct {
        platform::RevocationAnswer answer;
        Kind kind;
        std::string reason;
    } cases[] = {
        {{Outcome::Answered, 0, {}}, Kind::Good, ""},
        {{Outcome::Answered, UNTRUSTED_ROOT, {}}, Kind::Good, ""},
        {{Outcome::Answered, REVOKED, {}}, Kind::Revoked, ""},
        {{Outcome::Answered, REVOKED | OFFLINE | UNKNOWN, {}}, Kind::Revoked, ""},
        {{Outcome::Answered, OFFLINE, {}}, Kind::NotChecked, "no revocation server answered"},
        {{Outcome::Answered, OFFLINE | UNKNOWN, {}}, Kind::NotChecked, "no revocation server answered"},
        {{Outcome::Answered, UNKNOWN, {}}, Kind::NotChecked, "no revocation server answered"},
        {{Outcome::NoAnswerInTime, 0, {}}, Kind::NotChecked, "no answer within 15 s"},
        {{Outcome::ChainFailed, 0, "Access is denied. (os error 5)"}, Kind::NotChecked,
         "the certificate chain could not be built: Access is denied. (os error 5)"},
    };
    for (const auto& c : cases) {
        // The time limit is passed in only to be named in the reason: 15000 ms becomes "15 s" in
        // the row without an answer in time.
        const RevocationVerdict verdict = judge_revocation(c.answer, std::chrono::milliseconds(15000));
        EXPECT_EQ(verdict.kind, c.kind) << std::hex << c.answer.chain_errors;
        // Good and Revoked leave the reason empty; only NotChecked explains itself.
        EXPECT_EQ(verdict.reason, c.reason) << std::hex << c.answer.chain_errors;
    }
}

}  // namespace
}  // namespace corvane
