/*
 * Words the causes of failed requests for the log, and hands one such cause from the code that
 * notes it to the code that takes it. The wording functions keep no state; the noted cause sits in
 * a slot of its own for each thread, so noting and taking must happen on the same thread.
 */
#include "platform/request_failure.h"

#include <utility>

#include "platform/system.h"

namespace corvane::platform {
namespace {

struct NamedError {
    uint32_t code;
    const char* name;
};

// A code without an entry here is described by the system's own text instead.
constexpr NamedError REQUEST_ERRORS[] = {
    {10054, "WSAECONNRESET"},
    {10060, "WSAETIMEDOUT"},
    {10061, "WSAECONNREFUSED"},
    {12002, "ERROR_WINHTTP_TIMEOUT"},
    {12004, "ERROR_WINHTTP_INTERNAL_ERROR"},
    {12005, "ERROR_WINHTTP_INVALID_URL"},
    {12007, "ERROR_WINHTTP_NAME_NOT_RESOLVED"},
    {12017, "ERROR_WINHTTP_OPERATION_CANCELLED"},
    {12029, "ERROR_WINHTTP_CANNOT_CONNECT"},
    {12030, "ERROR_WINHTTP_CONNECTION_ERROR"},
    {12037, "ERROR_WINHTTP_SECURE_CERT_DATE_INVALID"},
    {12038, "ERROR_WINHTTP_SECURE_CERT_CN_INVALID"},
    {12044, "ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED"},
    {12045, "ERROR_WINHTTP_SECURE_INVALID_CA"},
    {12057, "ERROR_WINHTTP_SECURE_CERT_REV_FAILED"},
    {12152, "ERROR_WINHTTP_INVALID_SERVER_RESPONSE"},
    {12156, "ERROR_WINHTTP_REDIRECT_FAILED"},
    {12157, "ERROR_WINHTTP_SECURE_CHANNEL_ERROR"},
    {12166, "ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT"},
    {12167, "ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT"},
    {12169, "ERROR_WINHTTP_SECURE_INVALID_CERT"},
    {12170, "ERROR_WINHTTP_SECURE_CERT_REVOKED"},
    {12175, "ERROR_WINHTTP_SECURE_FAILURE"},
    {12178, "ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR"},
    {12180, "ERROR_WINHTTP_AUTODETECTION_FAILED"},
};

// The order here is the order in the message, whatever the bit values: 0x28 (0x20 and 0x08) reads
// "untrusted root, expired".
constexpr NamedError CERTIFICATE_PROBLEMS[] = {
    {CERTIFICATE_UNTRUSTED_ROOT, "untrusted root"},    {CERTIFICATE_WRONG_NAME, "wrong name"},
    {CERTIFICATE_EXPIRED, "expired"},                  {CERTIFICATE_REVOKED, "revoked"},
    {CERTIFICATE_REVOCATION_UNKNOWN, "revocation unknown"}, {CERTIFICATE_INVALID, "invalid"},
    {CERTIFICATE_CHANNEL_ERROR, "secure channel error"},
};

// Empty until a cause is noted, and again once it is taken.
thread_local std::optional<std::string> noted_failure;

}  // namespace

std::string describe_request_failure(uint32_t error, uint32_t certificate_problems)
{
    std::string text = std::to_string(error) + " ";
    const NamedError* known = nullptr;
    for (const NamedError& entry : REQUEST_ERRORS)
        if (entry.code == error)
            known = &entry;
    text += known ? known->name : system_error_text(error);

    std::string problems;
    for (const NamedError& problem : CERTIFICATE_PROBLEMS)
        if (certificate_problems & problem.code)
            problems += (problems.empty() ? "" : ", ") + std::string(problem.name);
    if (!problems.empty())
        text += " (certificate: " + problems + ")";
    return text;
}

std::string seconds_text(std::chrono::milliseconds time)
{
    // Rounds to the nearest tenth: 1449 ms gives 14 ("1.4"), 1450 ms gives 15 ("1.5"), and 30000
    // ms gives 300, written "30" because no tenths remain.
    const long long tenths = (time.count() + 50) / 100;
    std::string seconds = std::to_string(tenths / 10);
    if (tenths % 10 != 0)
        seconds += "." + std::to_string(tenths % 10);
    return seconds;
}

std::string timed_out_cause(std::chrono::milliseconds limit, std::string_view waiting_for)
{
    return "timed out after " + seconds_text(limit) + " s waiting for " + std::string(waiting_for);
}

void note_request_failure(std::string cause)
{
    // Replaces a cause nobody has taken yet; only the latest is kept.
    noted_failure = std::move(cause);
}

std::optional<std::string> take_request_failure()
{
    // Emptying the slot while reading it keeps an old cause from being logged for a later request.
    return std::exchange(noted_failure, std::nullopt);
}

}  // namespace corvane::platform
