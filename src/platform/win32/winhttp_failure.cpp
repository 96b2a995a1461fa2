/*
 * Works out why a WinHTTP request failed by joining the thread's last error with certificate flags
 * gathered by a status callback. The flags sit in a per-thread variable, so watching must start
 * before the request is sent, and the cause must be read on the same thread before another request
 * is watched.
 */
#include "platform/win32/winhttp_failure.h"

#include "platform/request_failure.h"

namespace corvane::platform {
namespace {

// A synchronous request reports on the thread that waits for it.
thread_local DWORD certificate_problems = 0;

void CALLBACK on_request_status(HINTERNET, DWORD_PTR, DWORD status, LPVOID information, DWORD length)
{
    if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && information && length >= sizeof(DWORD))
        certificate_problems |= *static_cast<const DWORD*>(information);
}

// The errors that name one certificate problem themselves.
DWORD problem_named_by(DWORD error)
{
    switch (error) {
    case ERROR_WINHTTP_SECURE_INVALID_CA: return CERTIFICATE_UNTRUSTED_ROOT;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return CERTIFICATE_WRONG_NAME;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return CERTIFICATE_EXPIRED;
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return CERTIFICATE_REVOKED;
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED: return CERTIFICATE_REVOCATION_UNKNOWN;
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return CERTIFICATE_INVALID;
    default: return 0;
    }
}

}  // namespace

void watch_certificate_problems(HINTERNET request)
{
    // The callback only adds bits, so flags left from an earlier request would otherwise be blamed
    // on this one.
    certificate_problems = 0;
    WinHttpSetStatusCallback(request, &on_request_status, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
}

std::string winhttp_failure_cause()
{
    // Read first, since a later system call may overwrite it.
    const DWORD error = GetLastError();
    return describe_request_failure(error, certificate_problems | problem_named_by(error));
}

}  // namespace corvane::platform
