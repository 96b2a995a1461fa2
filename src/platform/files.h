// File operations the program needs. Every file is opened with read, write
// and delete sharing, so a log viewer or an antivirus scanner holding a file
// open does not make the program fail, and a handle is closed on every path.
#pragma once

#include <string_view>

#include "base/path.h"

namespace corvane::platform {

// Appends `bytes` at the end of the file in one write, creating the file if
// needed. Writers in other threads and processes never cut into each other's
// bytes. Returns false on any failure; the bytes are then lost.
bool append_to_file(const Path& path, std::string_view bytes);

// Creates the file, or truncates it, and writes `bytes`. False on failure.
bool replace_file(const Path& path, std::string_view bytes);

// Deletes the file. False on failure (missing, in use, no permission).
bool delete_file(const Path& path);

}  // namespace corvane::platform
