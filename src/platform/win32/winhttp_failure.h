// The cause of a failed WinHTTP request, noted for the log.
#pragma once

#include "platform/win32/win32.h"

#include <winhttp.h>

#include <string>

namespace corvane::platform {

// Has `request` report the certificate problems of a TLS failure.
void watch_certificate_problems(HINTERNET request);

// Why the WinHTTP call that just failed on this thread failed, for
// note_request_failure: its error and the certificate problems reported on
// this thread for the request.
std::string winhttp_failure_cause();

}  // namespace corvane::platform
