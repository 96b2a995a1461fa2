// Running the product installer silently and starting the installed product.
#pragma once

#include <cstdint>
#include <string>

#include "base/path.h"
#include "base/result.h"

namespace corvane {

// Runs the installer as `"{installer}" /S` with CORVANE_SETUP_SESSION set to
// `pid` for the installer alone (this process's environment is not changed),
// in our current folder with our standard handles, and waits for it without
// a time limit. Returns its exit code as a signed number (a crash code such
// as 0xC0000005 comes out negative), or the system's error description when
// it cannot be started or waited for. Blocks: run it off the driving thread.
Result<int32_t> run_installer(const Path& installer, uint32_t pid);

// Starts the product without arguments, in the folder that holds it, with
// our environment unchanged, and lets it run on by itself. Fails with the
// system's error description.
Status launch_app(const Path& app);

// The status in "installer exited with {status}": "exit code: {n}", n in
// decimal, or as 0x and lower-case hex digits when the high bit is set.
std::string installer_exit_status(int32_t exit_code);

// "The installer exited with an error (code {code})." with the code in
// signed decimal.
std::string installer_exit_failure(int32_t exit_code);

}  // namespace corvane
