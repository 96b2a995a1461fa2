// Why a request failed, in the platform's own terms, for the log: the
// user-facing text ("error sending request for url (…)") says nothing of the
// cause, and the log is the only place a support person can read it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// Certificate problems the HTTP stack reported for a TLS failure (the
// WinHTTP secure-failure flags).
enum CertificateProblem : uint32_t {
    CERTIFICATE_REVOCATION_UNKNOWN = 0x01,
    CERTIFICATE_INVALID = 0x02,
    CERTIFICATE_REVOKED = 0x04,
    CERTIFICATE_UNTRUSTED_ROOT = 0x08,
    CERTIFICATE_WRONG_NAME = 0x10,
    CERTIFICATE_EXPIRED = 0x20,
    CERTIFICATE_CHANNEL_ERROR = 0x80000000,
};

// "12175 ERROR_WINHTTP_SECURE_FAILURE (certificate: untrusted root)": the
// error number, its name when it is a WinHTTP or socket error we know (the
// system's text otherwise), and the certificate problems, if any.
std::string describe_request_failure(uint32_t error, uint32_t certificate_problems);

// A time in seconds as the log writes it: whole, or with tenths when it
// has them ("30", "1.5").
std::string seconds_text(std::chrono::milliseconds time);

// "timed out after {s} s waiting for {what}": a wait given up at a time
// limit, named with that limit.
std::string timed_out_cause(std::chrono::milliseconds limit, std::string_view waiting_for);

// What a transport notes when the request's own time limit ran out; the
// client names that limit itself.
inline constexpr std::string_view TIME_LIMIT_RAN_OUT = "the request's time limit ran out";

// The transport notes the cause of a request that failed on this thread; the
// client takes it (once) to log it.
void note_request_failure(std::string cause);
std::optional<std::string> take_request_failure();

}  // namespace corvane::platform
