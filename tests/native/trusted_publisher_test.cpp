/*
 * Checks the rules for publisher pins, which name an accepted signer either by certificate subject
 * or by key hash. The first test puts single pin strings through the validity check alone. The
 * second matches lists of pins against signer identities and expects the kind of match, not just a
 * yes or no. The last closes the loop: the text written for a subject has to work as a pin for
 * that same subject. No certificate is read, since the identities are built by hand from OIDs,
 * values and a key string.
 */
#include <gtest/gtest.h>

#include "verify/trusted_publisher.h"

namespace corvane {
namespace {

// 64 lowercase hex digits, the length of a SHA-256 value. The tests also spell the same value in
// capitals as a literal, so a change here has to be made there too.
const char* const KEY = "90a8ade475dca91f0e276c1ba347b73e40c2c3de94818a4f4e2a7a123cc03ecf";

// A subject pin needs both a common name and an organisation with values, in either order and with
// type names in either letter case. A key pin needs exactly 64 hex digits: cutting the first
// leaves 63 and appending "0" makes 65, and both are refused.
TEST(TrustedPublisher, ThePinsTheRuleReads)
{
    // Backslashes are doubled in the source, so the pin that seems to end in two really ends in
    // one, an escape with nothing after it.
    const struct {
        std::string pin;
        bool valid;
    } cases[] = {
        {"subject:CN=Corvane Ltd, O=Corvane Ltd", true},
        {"subject:O=Corvane Ltd,CN=Corvane Ltd,C=GB", true},
        {"subject:cn=Corvane Ltd, o=Corvane Ltd, l=London, st=Greater London, 2.5.4.15=Private Organization", true},
        {"subject:CN=Corvane\\, Inc., O=Corvane\\, Inc.\\\\EU", true},
        {"subject:CN=Corvane Ltd", false},         // no organisation
        {"subject:O=Corvane Ltd", false},          // no common name
        {"subject:CN=Corvane Ltd, O=", false},     // an empty value
        {"subject:CN=Corvane Ltd, O=Corvane Ltd,", false},
        {"subject:CN=Corvane Ltd, O=Corvane Ltd\\", false},
        {"subject:CN=Corvane Ltd, Org=Corvane Ltd", false},  // an unknown type name
        {"subject:CN=Corvane Ltd, 2.5..4=x, O=Corvane Ltd", false},
        {"subject:", false},
        {"CN=Corvane Ltd, O=Corvane Ltd", false},
        {std::string("key-sha256:") + KEY, true},
        {"key-sha256:90A8ADE475DCA91F0E276C1BA347B73E40C2C3DE94818A4F4E2A7A123CC03ECF", true},
        {std::string("key-sha256:") + std::string(KEY).substr(1), false},
        {std::string("key-sha256:") + KEY + "0", false},
        {"key-sha256:zz" + std::string(KEY).substr(2), false},
        {"any", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid_publisher_pin(c.pin), c.valid) << c.pin;
}

// Subjects as a certificate holds them: OIDs and values, in its order.
platform::SignerIdentity signer(std::vector<platform::NameAttribute> subject)
{
    // Each signer made here carries KEY, so whether a key pin matches depends on the pin alone,
    // whatever the subject.
    return {std::move(subject), KEY};
}

// Attribute order is free, but one attribute more or less, or a value differing by case or a
// blank, is a mismatch.
TEST(TrustedPublisher, TheSignerMustBeNamedExactly)
{
    using Match = PublisherMatch;
    const platform::SignerIdentity corvane = signer({{"2.5.4.6", "GB"}, {"2.5.4.10", "Corvane Ltd"},
                                                     {"2.5.4.3", "Corvane Ltd"}});
    // Well formed with its 64 hex digits, so the rows using it fail on the comparison and not as
    // invalid pins.
    const std::string other_key = std::string(64, 'a');
    const struct {
        const char* name;
        platform::SignerIdentity signer;
        std::vector<std::string> pins;
        Match match;
    } cases[] = {
        {"the whole subject, in another order", corvane, {"subject:CN=Corvane Ltd, O=Corvane Ltd, C=GB"},
         Match::Subject},
        {"a subject with an attribute more", corvane, {"subject:CN=Corvane Ltd, O=Corvane Ltd"}, Match::None},
        {"a subject with an attribute less", signer({{"2.5.4.10", "Corvane Ltd"}, {"2.5.4.3", "Corvane Ltd"}}),
         {"subject:CN=Corvane Ltd, O=Corvane Ltd, C=GB"}, Match::None},
        {"a value that differs in letter case", corvane, {"subject:CN=corvane ltd, O=Corvane Ltd, C=GB"}, Match::None},
        {"a value with a trailing blank", signer({{"2.5.4.10", "Corvane Ltd "}, {"2.5.4.3", "Corvane Ltd"}}),
         {"subject:CN=Corvane Ltd, O=Corvane Ltd"}, Match::None},
        {"the same name in another attribute", signer({{"2.5.4.11", "Corvane Ltd"}, {"2.5.4.3", "Corvane Ltd"}}),
         {"subject:CN=Corvane Ltd, O=Corvane Ltd"}, Match::None},
        {"escaped separators", signer({{"2.5.4.10", "Corvane, Inc.\\EU"}, {"2.5.4.3", "Corvane, Inc."}}),
         {"subject:CN=Corvane\\, Inc., O=Corvane\\, Inc.\\\\EU"}, Match::Subject},
        {"a type named by its OID", corvane, {"subject:2.5.4.3=Corvane Ltd, O=Corvane Ltd, 2.5.4.6=GB"},
         Match::Subject},
        // A certificate renewed on the same key under another subject.
        {"the key", signer({{"2.5.4.10", "Corvane Ltd"}, {"2.5.4.3", "Corvane Signing 2027"}}),
         {"subject:CN=Corvane Ltd, O=Corvane Ltd, C=GB", std::string("key-sha256:") + KEY}, Match::Key},
        {"the key written in capitals", corvane,
         {"key-sha256:90A8ADE475DCA91F0E276C1BA347B73E40C2C3DE94818A4F4E2A7A123CC03ECF"}, Match::Key},
        {"another key", corvane, {"key-sha256:" + other_key}, Match::None},
        {"the first pin that names the signer decides", corvane,
         {"key-sha256:" + other_key, "subject:CN=Corvane Ltd, O=Corvane Ltd, C=GB", std::string("key-sha256:") + KEY},
         Match::Subject},
        {"an invalid pin names nobody", signer({{"2.5.4.3", "Corvane Ltd"}}), {"subject:CN=Corvane Ltd"}, Match::None},
        {"no pins", corvane, {}, Match::None},
    };
    for (const auto& c : cases) {
        // The views borrow the strings in c.pins, which outlive the call.
        const std::vector<std::string_view> pins(c.pins.begin(), c.pins.end());
        EXPECT_EQ(match_trusted_publisher(c.signer, pins), c.match) << c.name;
    }
}

TEST(TrustedPublisher, SubjectAsAPinWritesIt)
{
    const std::vector<platform::NameAttribute> subject = {{"2.5.4.6", "GB"},
                                                          {"2.5.4.10", "Corvane, Inc.\\EU"},
                                                          {"2.5.4.3", "Corvane"},
                                                          {"1.3.6.1.4.1.311.60.2.1.3", "GB"}};
    const std::string text = subject_text(subject);
    // The order is kept, a comma or backslash inside a value gains a backslash, and the last type
    // is written as its bare OID.
    EXPECT_EQ(text, "C=GB, O=Corvane\\, Inc.\\\\EU, CN=Corvane, 1.3.6.1.4.1.311.60.2.1.3=GB");
    // What the setup prints can be pasted into the setting.
    const std::string pin = "subject:" + text;
    const std::vector<std::string_view> pins = {pin};
    EXPECT_EQ(match_trusted_publisher({subject, KEY}, pins), PublisherMatch::Subject);
}

}  // namespace
}  // namespace corvane
