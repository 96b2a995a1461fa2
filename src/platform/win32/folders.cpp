#include "platform/folders.h"

#include "platform/system.h"
#include "platform/win32/win32.h"

namespace corvane::platform {
namespace {

bool is_folder(const Path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Path child(const Path& folder, const wchar_t* name)
{
    Path::String path = folder.native();
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/')
        path += L'\\';
    return Path(path + name);
}

struct Entry {
    Path path;
    DWORD attributes;
};

// The folder's entries but "." and "..", listed completely before anyone
// deletes among them. nullopt when the folder cannot be listed at all.
std::optional<std::vector<Entry>> list_entries(const Path& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(child(folder, L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::vector<Entry> entries;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..")
            entries.push_back({child(folder, found.cFileName), found.dwFileAttributes});
    } while (FindNextFileW(search, &found));  // fails at the end and on a listing error alike
    FindClose(search);
    return entries;
}

// DeleteFileW and RemoveDirectoryW refuse read-only entries.
void clear_read_only(const Path& path, DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

bool delete_entry(const Path& path, DWORD attributes)
{
    clear_read_only(path, attributes);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return DeleteFileW(path.c_str()) != 0;
    // A junction or folder link is removed itself; following it would
    // delete files that live elsewhere.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        for (const Entry& entry : list_entries(path).value_or(std::vector<Entry>{}))
            delete_entry(entry.path, entry.attributes);
    }
    return RemoveDirectoryW(path.c_str()) != 0;
}

}  // namespace

Status create_folders(const Path& folder)
{
    if (CreateDirectoryW(folder.c_str(), nullptr))
        return {};
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
        const Path parent = folder.parent();
        if (!parent.empty() && parent != folder) {
            if (Status made = create_folders(parent); !made.ok())
                return made;
            if (CreateDirectoryW(folder.c_str(), nullptr))
                return {};
            error = GetLastError();
        }
    }
    // Someone else may have created it meanwhile; a file of that name also
    // reports ERROR_ALREADY_EXISTS and stays a failure.
    if (error == ERROR_ALREADY_EXISTS && is_folder(folder))
        return {};
    return Failure{describe_os_error(error)};
}

std::optional<std::vector<Path>> list_folder(const Path& folder)
{
    std::optional<std::vector<Entry>> entries = list_entries(folder);
    if (!entries)
        return std::nullopt;
    std::vector<Path> paths;
    for (Entry& entry : *entries)
        paths.push_back(std::move(entry.path));
    return paths;
}

bool delete_folder_tree(const Path& folder)
{
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    return delete_entry(folder, attributes);
}

bool is_existing_file(const Path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace corvane::platform
