#include "verify/verify_installer.h"

#include "log/setup_log.h"
#include "platform/files.h"
#include "platform/trust.h"
#include "verify/installer_hash.h"

namespace corvane {
namespace {

// The first two bytes of the file, read with one request; fewer when the
// file is shorter (or the system hands over less). Fails with the lead text
// for a read error.
Result<std::string> read_first_two_bytes(platform::File& file)
{
    Result<std::string> head = file.read(2);
    if (!head.ok())
        return Failure{"Could not read the downloaded installer: " + head.message()};
    return head;
}

Status rejected(std::string message)
{
    log_message("verify: rejected — " + message);
    return Failure{std::move(message)};
}

}  // namespace

Result<HeldInstaller> hold_installer(const Path& installer)
{
    Result<platform::File> file = platform::File::open_held(installer);
    if (!file.ok())
        return Failure{"Could not read the downloaded installer: " + file.message()};
    return HeldInstaller{installer, std::move(file.value())};
}

Result<HeldInstaller> hold_verified_installer(const Path& installer, const std::optional<std::string>& pinned)
{
    Result<HeldInstaller> held = hold_installer(installer);
    if (!held.ok())
        return rejected(held.message()).failure();
    if (pinned) {
        if (Status matched = check_installer_hash(held.value().file, *pinned); !matched.ok())
            return rejected(matched.message()).failure();
    }
    if (Status verified = verify_installer(held.value()); !verified.ok())
        return verified.failure();
    return held;
}

Status verify_installer(HeldInstaller& installer)
{
    const Result<std::string> head = read_first_two_bytes(installer.file);
    if (!head.ok())
        return rejected(head.message());
    if (head.value() != "MZ")
        return rejected(std::string(NOT_AN_INSTALLER_MESSAGE));

    const uint32_t trust_result = platform::check_authenticode(installer.path, installer.file);
    if (trust_result != 0)
        return rejected(verification_failure(trust_result));

    log_message("verify: signed installer, Authenticode valid");
    return {};
}

}  // namespace corvane
