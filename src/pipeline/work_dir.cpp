#include "pipeline/work_dir.h"

#include <string>

#include "base/text.h"
#include "log/setup_log.h"
#include "net/partial_download.h"
#include "platform/files.h"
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

// When anything in the folder was last written; nullopt for an empty folder.
std::optional<std::chrono::system_clock::time_point> last_written_inside(const Path& folder)
{
    std::optional<std::chrono::system_clock::time_point> newest;
    for (const Path& entry : platform::list_folder(folder).value_or(std::vector<Path>{})) {
        const std::optional<std::chrono::system_clock::time_point> written = platform::last_write_time(entry);
        if (written && (!newest || *written > *newest))
            newest = written;
    }
    return newest;
}

// Removes the partial download when nothing was written to it for too long.
void sweep_expired_partial_download(const Path& folder)
{
    const std::optional<std::chrono::system_clock::time_point> written = last_written_inside(folder);
    if (!written || std::chrono::system_clock::now() - *written <= PARTIAL_DOWNLOAD_LIFETIME)
        return;
    if (platform::delete_folder_tree(folder))
        log_message(discarded_line("nothing was written to it for " +
                                   std::to_string(PARTIAL_DOWNLOAD_LIFETIME.count() / 24) + " days"));
}

// Creates `folder` (an existing one is fine) and checks that it is a folder
// of our own, not a link someone put in our way: nothing is ever made
// through a link.
Status create_own_folder(const Path& folder)
{
    if (Status created = platform::create_folders(folder); !created.ok())
        return Failure{std::string(NO_TEMPORARY_FOLDER) + created.message()};
    if (Status own = platform::check_own_plain_folder(folder); !own.ok())
        return Failure{std::string(NO_TEMPORARY_FOLDER) + own.message()};
    return {};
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
        return Failure{std::string(NO_TEMPORARY_FOLDER) + temp.message()};
    const Path base = temp.value() / WORK_BASE_FOLDER_NAME;
    // A base folder that is a link would take the work folder, and the
    // sweep, into a folder of someone else's choosing; so would a work
    // folder someone made for this process id. Each is checked before
    // anything is made inside it.
    for (const Path& folder : {base, base / std::to_string(pid)}) {
        if (Status own = create_own_folder(folder); !own.ok())
            return own.failure();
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
        if (entry.file_name() == PARTIAL_FOLDER_NAME) {
            sweep_expired_partial_download(entry);
            continue;
        }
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

Result<DownloadTarget> prepare_partial_download(const Path& work_dir)
{
    // A link would take the download, and its removal, to a folder of someone else's choosing.
    const Path folder = work_dir.parent() / PARTIAL_FOLDER_NAME;
    if (Status own = create_own_folder(folder); !own.ok())
        return own.failure();
    return DownloadTarget{folder / "download.part", folder / "download.state"};
}

void remove_partial_download(const DownloadTarget& partial)
{
    platform::delete_folder_tree(partial.data.parent());
}

}  // namespace corvane
