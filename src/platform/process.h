// Starting other programs and asking after them (Windows only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/path.h"
#include "base/result.h"

namespace corvane::platform {

struct EnvironmentVariable {
    std::string_view name;
    std::string value;
};

// Starts `program` with the command line `"{program}" {arguments}`, our own
// environment plus `added` (replacing a variable of that name we hold; our
// own environment is not changed), our current folder and our standard
// handles, and waits for it without a time limit. Returns its exit code, or
// the system's error description (describe_os_error) when it cannot be
// started or waited for. Every handle is closed on every path.
Result<uint32_t> run_and_wait(const Path& program, std::string_view arguments, const EnvironmentVariable& added);

// Starts `program` without arguments in `working_folder`, with our
// environment unchanged, and lets go of it at once: it runs on by itself.
// Fails with the system's error description.
Status start_program(const Path& program, const Path& working_folder);

// True while a process with this id exists (also when we may not look
// inside it); false once it has ended or when there never was one.
bool is_process_running(uint32_t pid);

}  // namespace corvane::platform
