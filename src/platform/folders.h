// Folders of the file system: creating them, listing them and deleting them
// with everything inside (Windows only).
#pragma once

#include <optional>
#include <vector>

#include "base/path.h"
#include "base/result.h"

namespace corvane::platform {

// Creates the folder and every missing folder above it. A folder that
// already exists is fine; a file of that name is not. Fails with the
// system's error description (describe_os_error).
Status create_folders(const Path& folder);

// The full paths of the folder's entries, "." and ".." left out, in the
// order the system lists them. nullopt when the folder cannot be listed; an
// error part-way through ends the list after the entries seen so far.
std::optional<std::vector<Path>> list_folder(const Path& folder);

// Deletes the folder with everything in it, read-only files included. A
// link to a folder inside it is removed without touching what it points
// at; a file whose name leads somewhere else (a link Windows does not
// report as one) is left alone. True when the folder is gone; false when the path is not a folder
// (a plain file stays) or anything could not be deleted (the rest is
// deleted as far as possible).
bool delete_folder_tree(const Path& folder);

// Passes when `folder` is a folder of its own: not a link (a reparse point,
// or a name that leads somewhere else, as a Unix symbolic link does under
// Wine) and, when this process runs elevated or as SYSTEM, owned by this
// user (or the administrators, who own what an elevated process creates):
// in a temporary folder every user can write to, anyone could have made it
// first. Fails with a description of what is wrong.
Status check_own_plain_folder(const Path& folder);

// True when the path names an existing entry that is not a folder.
bool is_existing_file(const Path& path);

}  // namespace corvane::platform
