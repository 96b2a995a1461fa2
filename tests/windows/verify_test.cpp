#include <gtest/gtest.h>

#include "platform/system.h"
#include "platform/trust.h"
#include "support.h"
#include "verify/verify_installer.h"

namespace corvane::testing {
namespace {

// Made at test time by sign-installers.sh from the test installer.
std::wstring signed_copy(const wchar_t* name)
{
    return fixtures_dir() + L"signing\\" + name;
}

struct Verdict {
    std::optional<std::string> failure;
    std::vector<std::string> verify_lines;  // the log lines beginning with "verify: "
};

Verdict verify(const std::wstring& file)
{
    ScratchTemp temp;
    const Result<HeldInstaller> verdict = hold_verified_installer(Path(file), std::nullopt);
    Verdict seen{verdict.ok() ? std::nullopt : std::optional(verdict.message()), {}};
    for (const std::string& text : log_texts(temp.log_path())) {
        if (text.starts_with("verify: "))
            seen.verify_lines.push_back(text);
    }
    return seen;
}

TEST(Verify, SignedInstallerPasses)
{
    const Verdict verdict = verify(signed_copy(L"signed.exe"));
    EXPECT_EQ(verdict.failure, std::nullopt);
    EXPECT_EQ(verdict.verify_lines, std::vector<std::string>{"verify: signed installer, Authenticode valid"});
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
        {dir.file(L"not-mz.exe"), not_an_installer},
        {dir.file(L"one-byte.exe"), not_an_installer},
        {dir.file(L"empty.exe"), not_an_installer},
        {dir.file(L"missing.exe"),
         "Could not read the downloaded installer: " + platform::describe_os_error(ERROR_FILE_NOT_FOUND)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow_text(c.file));
        const bool existed = file_exists(c.file);
        const Verdict verdict = verify(c.file);
        EXPECT_EQ(verdict.failure, c.failure);
        EXPECT_EQ(verdict.verify_lines, std::vector<std::string>{"verify: rejected — " + c.failure});
        EXPECT_EQ(file_exists(c.file), existed) << "the file is left for the work folder's removal";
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
        EXPECT_EQ(platform::check_authenticode(Path(c.file), held.value()), c.trust);
    }
}

}  // namespace
}  // namespace corvane::testing
