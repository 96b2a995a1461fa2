// The work folder: one folder per setup process under the user's temporary
// folder, holding the installer while it is checked and run. An interrupted
// setup leaves its folder behind, so every run sweeps away the folders of
// earlier setup processes.
//
// Beside them, the partial download: the installer's bytes while they
// arrive, in a folder that outlives the run, so that a download broken off
// by a network failure, a cancel, a closed window or a kill is taken up
// where it stopped by the next run. It is removed once the download is
// complete (the installer moves into the work folder), and by the sweep
// when nobody has written to it for PARTIAL_DOWNLOAD_LIFETIME.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/path.h"
#include "base/result.h"
#include "net/download.h"

namespace corvane {

// The base folder inside the temporary folder; work folders are named by
// process id inside it.
inline constexpr std::string_view WORK_BASE_FOLDER_NAME = "CorvaneOnlineSetup";

// The start of the failure when no folder of our own can be made in the
// temporary folder; the cause follows.
inline constexpr std::string_view NO_TEMPORARY_FOLDER = "Could not create a temporary folder: ";

// Creates "{temp}\CorvaneOnlineSetup\{pid}" with any missing parent (an
// existing folder is fine), then sweeps stale work folders and returns the
// path. Fails with "Could not create a temporary folder: {error}", and then
// sweeps nothing: also when the system names no temporary folder, and when
// the base or the work folder is a link or, in an elevated run, belongs to
// another user.
Result<Path> prepare_work_dir(uint32_t pid);

// Deletes every other folder in the work folder's parent, whatever its age,
// except one named after a process that is still running (another setup
// busy with its own installer) and the partial download, unless it has
// expired ("partial download discarded: nothing was written to it for 7
// days"). Plain files stay. Logs "swept {n} stale work director(y/ies)" when
// n >= 1. Never fails: what cannot be listed or deleted is left alone.
void sweep_stale_work_dirs(const Path& work_dir);

// Deletes the work folder with everything in it; errors are ignored.
void remove_work_dir(const Path& work_dir);

inline constexpr std::string_view PARTIAL_FOLDER_NAME = "partial";
inline constexpr std::chrono::hours PARTIAL_DOWNLOAD_LIFETIME{7 * 24};

// Creates "{temp}\CorvaneOnlineSetup\partial" beside the work folder (an
// existing one is fine) and names its data file ("download.part") and state
// file ("download.state"). Fails like prepare_work_dir when it cannot be
// created or is a link.
Result<DownloadTarget> prepare_partial_download(const Path& work_dir);

// Deletes the partial download's folder with everything in it; errors are ignored.
void remove_partial_download(const DownloadTarget& partial);

}  // namespace corvane
