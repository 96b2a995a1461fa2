#include <gtest/gtest.h>

#include "platform/system.h"
#include "platform/trust.h"
#include "support.h"
#include "verify/verify_installer.h"

namespace corvane::testing {
namespace {

struct Verdict {
    std::optional<std::string> failure;
    std::vector<std::string> verify_lines;  // the log lines beginning with "verify: "
    std::optional<Version> product_version;
};

Verdict verify(const std::wstring& file, const AnnouncedInstaller& announced = {})
{
    ScratchTemp temp;
    const Result<HeldInstaller> verdict = hold_verified_installer(Path(file), announced);
    Verdict seen{verdict.ok() ? std::nullopt : std::optional(verdict.message()), {}, std::nullopt};
    if (verdict.ok())
        seen.product_version = verdict.value().product_version;
    for (const std::string& text : log_texts(temp.log_path())) {
        if (text.starts_with("verify: "))
            seen.verify_lines.push_back(text);
    }
    return seen;
}

const std::string PASSED = "verify: signed installer, Authenticode valid";

TEST(Verify, SignedInstallerPasses)
{
    const Verdict verdict = verify(signed_copy(L"signed.exe"));
    EXPECT_EQ(verdict.failure, std::nullopt);
    EXPECT_EQ(verdict.verify_lines, (std::vector<std::string>{TEST_PUBLISHER_LINE, PASSED}));
    ASSERT_TRUE(verdict.product_version.has_value());
    EXPECT_EQ(version_text(*verdict.product_version), "1.2.3.0");
}

TEST(Verify, RefusedFilesAndTheirMessages)
{
    ScratchDir dir;
    write_file(dir.file(L"not-mz.exe"), "ZM and the rest of a file that is no executable");
    write_file(dir.file(L"one-byte.exe"), "M");
    write_file(dir.file(L"empty.exe"), "");

    const std::string not_an_installer = "The downloaded file is not a Windows installer. Please try again later.";
    const struct {
        std::wstring file;
        std::string failure;
        std::vector<std::string> lines_before{};  // "verify: " lines before the rejection
        AnnouncedInstaller announced{};
    } cases[] = {
        {signed_copy(L"unsigned.exe"),
         "The downloaded installer did not pass verification: it is not signed. It was not run. "
         "Please try again later."},
        {signed_copy(L"tampered.exe"),
         "The downloaded installer did not pass verification: it was modified after it was signed. It was not run. "
         "Please try again later."},
        // Wine answers a broken signature value with TRUST_E_CERT_SIGNATURE:
        // a result without a reason of its own, so its code is shown.
        {signed_copy(L"bad-signature.exe"),
         "The downloaded installer did not pass verification: signature check failed, code 0x80096004. "
         "It was not run. Please try again later."},
        // A valid signature of an unrelated publisher whose CA the machine trusts.
        {signed_copy(L"foreign.exe"),
         "The downloaded installer did not pass verification: it is signed by CN=Other Vendor Signer, O=Other Vendor, "
         "not by Corvane's publisher. It was not run. Please try again later."},
        // The publisher's own certificate, listed in its CA's revocation list.
        {signed_copy(L"revoked.exe"),
         "The downloaded installer did not pass verification: its signing certificate has been revoked. "
         "It was not run. Please try again later.",
         {TEST_PUBLISHER_LINE}},
        // The update server announced another version than the installer's.
        {signed_copy(L"signed.exe"),
         "The downloaded installer is version 1.2.3.0, but the update server announced 1.2.4. It was not run.",
         {TEST_PUBLISHER_LINE}, {std::nullopt, "1.2.4"}},
        {signed_copy(L"unversioned.exe"),
         "The downloaded installer did not pass verification: its version cannot be read. It was not run. "
         "Please try again later.",
         {TEST_PUBLISHER_LINE}, {std::nullopt, "1.2.3"}},
        {dir.file(L"not-mz.exe"), not_an_installer},
        {dir.file(L"one-byte.exe"), not_an_installer},
        {dir.file(L"empty.exe"), not_an_installer},
        {dir.file(L"missing.exe"),
         "Could not read the downloaded installer: " + platform::describe_os_error(ERROR_FILE_NOT_FOUND)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow_text(c.file));
        forget_revocation_answers();
        const bool existed = file_exists(c.file);
        const Verdict verdict = verify(c.file, c.announced);
        EXPECT_EQ(verdict.failure, c.failure);
        std::vector<std::string> lines = c.lines_before;
        lines.push_back("verify: rejected — " + c.failure);
        EXPECT_EQ(verdict.verify_lines, lines);
        EXPECT_EQ(file_exists(c.file), existed) << "the file is left for the work folder's removal";
    }
}

// Installers that pass: the publisher known by its key after its certificate
// was re-issued under another subject; the version the server announced,
// written with fewer parts; certificates whose revocation cannot be checked,
// which an online setup must not fail on.
TEST(Verify, PassesByKeyPinAndWithoutARevocationAnswer)
{
    const std::string subject_pinned = TEST_PUBLISHER_LINE;
    const struct {
        const wchar_t* file;
        std::vector<std::string> lines;
        AnnouncedInstaller announced{};
    } cases[] = {
        {L"reissued.exe", {"verify: signed by CN=Corvane Signing 2027, O=Corvane Test (its key is pinned)", PASSED}},
        {L"signed.exe", {subject_pinned, PASSED}, {std::nullopt, "1.2.3"}},
        {L"unreachable-crl.exe",
         {subject_pinned, "verify: revocation not checked: no revocation server answered", PASSED}},
        // The CRL host takes the request and never answers.
        {L"slow-crl.exe", {subject_pinned, "verify: revocation not checked: no answer within 2 s", PASSED}},
    };
    ScopedEnvironment short_limit({{L"CORVANE_TEST_REVOCATION_LIMIT_MS", L"2000"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow_text(c.file));
        forget_revocation_answers();
        const Verdict verdict = verify(signed_copy(c.file), c.announced);
        EXPECT_EQ(verdict.failure, std::nullopt);
        EXPECT_EQ(verdict.verify_lines, c.lines);
    }
}

// The setup program itself, signed the way its build signs it
// (scripts/sign-exe.sh, from a password-protected PKCS#12 file), as Windows
// judges it before running it.
TEST(Verify, SignedSetupProgram)
{
    constexpr uint32_t VALID = 0;
    constexpr uint32_t BAD_DIGEST = 0x80096010;   // TRUST_E_BAD_DIGEST
    constexpr uint32_t NO_SIGNATURE = 0x800B0100;  // TRUST_E_NOSIGNATURE
    const struct {
        std::wstring file;
        uint32_t trust;
    } cases[] = {
        {signed_copy(L"signed-setup.exe"), VALID},
        {signed_copy(L"tampered-setup.exe"), BAD_DIGEST},
        // The test build itself is given no certificate.
        {product_exe(), NO_SIGNATURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow_text(c.file));
        ASSERT_TRUE(file_exists(c.file));
        Result<platform::File> held = platform::File::open_held(Path(c.file));
        ASSERT_TRUE(held.ok()) << held.message();
        const platform::AuthenticodeCheck check = platform::check_authenticode(Path(c.file), held.value());
        EXPECT_EQ(check.trust_result, c.trust);
        EXPECT_EQ(check.signer.has_value(), c.trust == VALID);
    }
}

}  // namespace
}  // namespace corvane::testing
