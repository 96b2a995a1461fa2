// The cause of a failed WinHTTP request, noted for the log.
#pragma once

#include "platform/win32/win32.h"

#include <winhttp.h>

namespace corvane::platform {

// Has `request` report the certificate problems of a TLS failure.
void watch_certificate_problems(HINTERNET request);

// Notes why the WinHTTP call that just failed on this thread failed: its
// error and the certificate problems reported for the request.
void note_winhttp_failure();

}  // namespace corvane::platform
