#include "pipeline/work_dir.h"

#include <string>

#include "base/text.h"
#include "log/setup_log.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/system.h"

namespace corvane {
namespace {

// A folder named after a running process may belong to a setup that is
// still busy with its installer (for example the setup whose installer
// started this copy of the program): deleting it would pull the installer
// out from under it. Its turn comes in a later sweep.
bool belongs_to_running_process(const Path& folder)
{
    const std::optional<uint32_t> pid = parse_unsigned_decimal<uint32_t>(folder.file_name());
    return pid && platform::is_process_running(*pid);
}

std::string swept_line(size_t count)
{
    return "swept " + std::to_string(count) + " stale work " + (count == 1 ? "directory" : "directories");
}

}  // namespace

Result<Path> prepare_work_dir(uint32_t pid)
{
    const Result<Path> temp = platform::temp_folder();
    if (!temp.ok())
        return Failure{"Could not create a temporary folder: " + temp.message()};
    const Path base = temp.value() / WORK_BASE_FOLDER_NAME;
    // A base folder that is a link would take the work folder, and the
    // sweep, into a folder of someone else's choosing; so would a work
    // folder someone made for this process id. Each is checked before
    // anything is made inside it, so nothing is ever made through a link.
    for (const Path& folder : {base, base / std::to_string(pid)}) {
        if (Status created = platform::create_folders(folder); !created.ok())
            return Failure{"Could not create a temporary folder: " + created.message()};
        if (Status own = platform::check_own_plain_folder(folder); !own.ok())
            return Failure{"Could not create a temporary folder: " + own.message()};
    }
    const Path work_dir = base / std::to_string(pid);
    sweep_stale_work_dirs(work_dir);
    return work_dir;
}

void sweep_stale_work_dirs(const Path& work_dir)
{
    const std::optional<std::vector<Path>> entries = platform::list_folder(work_dir.parent());
    if (!entries)
        return;
    size_t swept = 0;
    for (const Path& entry : *entries) {
        if (entry == work_dir || belongs_to_running_process(entry))
            continue;
        if (platform::delete_folder_tree(entry))
            ++swept;
    }
    if (swept > 0)
        log_message(swept_line(swept));
}

void remove_work_dir(const Path& work_dir)
{
    platform::delete_folder_tree(work_dir);
}

}  // namespace corvane
