// The work folder: one folder per setup process under the user's temporary
// folder, holding the installer while it is obtained, checked and run.
// An interrupted setup leaves its folder behind, so every run sweeps away
// the folders of earlier setup processes.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/path.h"
#include "base/result.h"

namespace corvane {

// The base folder inside the temporary folder; work folders are named by
// process id inside it.
inline constexpr std::string_view WORK_BASE_FOLDER_NAME = "CorvaneOnlineSetup";

// Creates "{temp}\CorvaneOnlineSetup\{pid}" with any missing parent (an
// existing folder is fine), then sweeps stale work folders and returns the
// path. Fails with "Could not create a temporary folder: {error}", and then
// sweeps nothing: also when the system names no temporary folder, and when
// the base or the work folder is a link or, in an elevated run, belongs to
// another user.
Result<Path> prepare_work_dir(uint32_t pid);

// Deletes every other folder in the work folder's parent, whatever its age,
// except one named after a process that is still running (another setup
// busy with its own installer). Plain files stay. Logs "swept {n} stale work
// director(y/ies)" when n >= 1. Never fails: what cannot be listed or
// deleted is left alone.
void sweep_stale_work_dirs(const Path& work_dir);

// Deletes the work folder with everything in it; errors are ignored.
void remove_work_dir(const Path& work_dir);

}  // namespace corvane
