#include <gtest/gtest.h>

#include "verify/verify_installer.h"

namespace corvane {
namespace {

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
    EXPECT_EQ(verification_failure(0x800B0100),
              "The downloaded installer did not pass verification: it is not signed. It was not run. "
              "Please try again later.");
    EXPECT_EQ(verification_failure(0x800B010A),
              "The downloaded installer did not pass verification: signature check failed, code 0x800B010A. "
              "It was not run. Please try again later.");
}

}  // namespace
}  // namespace corvane
