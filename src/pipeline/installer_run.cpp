#include "pipeline/installer_run.h"

#include "base/contract.h"
#include "platform/process.h"

namespace corvane {
namespace {

// The folder that holds the program (a drive's root keeps its separator).
Path folder_of(const Path& program)
{
    const Path folder = program.parent();
    return folder.empty() ? path_from_utf8(".") : folder;
}

}  // namespace

Result<int32_t> run_installer(const Path& installer, uint32_t pid)
{
    const Result<uint32_t> exit_code = platform::run_and_wait(
        installer, INSTALLER_SILENT_ARGUMENT, {SESSION_MARKER_VARIABLE, std::to_string(pid)});
    if (!exit_code.ok())
        return exit_code.failure();
    return static_cast<int32_t>(exit_code.value());
}

Status launch_app(const Path& app)
{
    return platform::start_program(app, folder_of(app));
}

}  // namespace corvane
