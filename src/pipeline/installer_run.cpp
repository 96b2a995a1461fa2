#include "pipeline/installer_run.h"

#include "pipeline/contract.h"
#include "platform/process.h"

namespace corvane {
namespace {

// The folder that holds the program. A program at the root of a drive runs
// in the root ("C:\"), not in the drive's current folder ("C:").
Path folder_of(const Path& program)
{
    const Path folder = program.parent();
    if (folder.empty())
        return path_from_utf8(".");
    if (folder.native().back() == Path::Char(':'))
        return Path(folder.native() + Path::SEPARATOR);
    return folder;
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
