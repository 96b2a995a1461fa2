#include "verify/verify_installer.h"

#include <algorithm>

#include "log/setup_log.h"
#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/system.h"
#include "verify/installer_hash.h"
#include "verify/publisher_config.h"
#include "verify/trusted_publisher.h"

namespace corvane {
namespace {

static_assert(std::ranges::all_of(TRUSTED_PUBLISHERS, is_valid_publisher_pin),
              "TRUSTED_PUBLISHERS holds a pin that is neither subject:… with CN and O "
              "nor key-sha256:<64 hex digits>");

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

// The signer must be one of the build's trusted publishers (unless the build
// was made to trust any). Logs who signed and how the signer was known.
Status check_publisher(const std::optional<platform::SignerIdentity>& signer)
{
    if (!signer)
        return Failure{verification_failure_text("its signer cannot be read")};
    const std::string subject = subject_text(signer->subject);
    if (TRUST_ANY_PUBLISHER) {
        log_message("verify: signed by " + subject + " (this build trusts any publisher)");
        return {};
    }
    switch (match_trusted_publisher(*signer, TRUSTED_PUBLISHERS)) {
    case PublisherMatch::Subject: log_message("verify: signed by " + subject + " (its subject is pinned)"); return {};
    case PublisherMatch::Key: log_message("verify: signed by " + subject + " (its key is pinned)"); return {};
    case PublisherMatch::None: break;
    }
    return Failure{publisher_failure(subject)};
}

std::chrono::milliseconds revocation_time_limit()
{
#ifdef CORVANE_TEST_HOOKS
    // Tests only: a shorter limit, so that a CRL host that never answers costs seconds.
    if (const auto limit = platform::environment_milliseconds("CORVANE_TEST_REVOCATION_LIMIT_MS"))
        return *limit;
#endif
    return REVOCATION_TIME_LIMIT;
}

// A revoked certificate refuses the installer; no answer (no revocation
// server reachable, none named, too slow) lets it pass with a log line: an
// online setup must not fail because a CRL host is down.
Status check_not_revoked(const std::shared_ptr<const platform::SignerChain>& chain)
{
    const std::chrono::milliseconds limit = revocation_time_limit();
    const RevocationVerdict verdict = judge_revocation(platform::check_revocation(chain, limit), limit);
    switch (verdict.kind) {
    case RevocationVerdict::Kind::Revoked: return Failure{verification_failure_text(REVOKED_REASON)};
    case RevocationVerdict::Kind::NotChecked: log_message("verify: revocation not checked: " + verdict.reason); break;
    case RevocationVerdict::Kind::Good: break;
    }
    return {};
}

// When the update server announced a version, the installer's own must be
// that one (compared as versions: 1.2.3 is 1.2.3.0).
Status check_announced_version(const std::optional<Version>& version, const std::optional<std::string>& announced)
{
    if (!announced)
        return {};
    if (!version)
        return Failure{std::string(VERSION_UNREADABLE_MESSAGE)};
    const std::optional<Version> expected = parse_version(*announced);
    if (!expected || compare_versions(*version, *expected) != 0)
        return Failure{announced_version_failure(version_text(*version), *announced)};
    return {};
}

}  // namespace

Result<HeldInstaller> hold_installer(const Path& installer)
{
    Result<platform::File> file = platform::File::open_held(installer);
    if (!file.ok())
        return Failure{"Could not read the downloaded installer: " + file.message()};
    return HeldInstaller{installer, std::move(file.value())};
}

Result<HeldInstaller> hold_verified_installer(const Path& installer, const AnnouncedInstaller& announced)
{
    Result<HeldInstaller> held = hold_installer(installer);
    if (!held.ok())
        return rejected(held.message()).failure();
    if (announced.sha256) {
        if (Status matched = check_installer_hash(held.value().file, *announced.sha256); !matched.ok())
            return rejected(matched.message()).failure();
    }
    if (Status verified = verify_installer(held.value(), announced.version); !verified.ok())
        return verified.failure();
    return held;
}

Status verify_installer(HeldInstaller& installer, const std::optional<std::string>& announced_version)
{
    const Result<std::string> head = read_first_two_bytes(installer.file);
    if (!head.ok())
        return rejected(head.message());
    if (head.value() != "MZ")
        return rejected(std::string(NOT_AN_INSTALLER_MESSAGE));

    const platform::AuthenticodeCheck signature = platform::check_authenticode(installer.path, installer.file);
    if (signature.trust_result != 0)
        return rejected(verification_failure(signature.trust_result));
    // Who signed is judged before any revocation server is asked: a stranger's
    // certificate does not get us to fetch the addresses it names.
    if (Status trusted = check_publisher(signature.signer); !trusted.ok())
        return rejected(trusted.message());
    if (Status current = check_not_revoked(signature.chain); !current.ok())
        return rejected(current.message());
    // Read through the path, which names the held file: nobody can change it.
    const std::optional<Version> version = platform::product_version(installer.path);
    if (Status announced = check_announced_version(version, announced_version); !announced.ok())
        return rejected(announced.message());

    installer.product_version = version;
    log_message("verify: signed installer, Authenticode valid");
    return {};
}

}  // namespace corvane
