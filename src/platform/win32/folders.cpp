#include "platform/folders.h"

#include <aclapi.h>

#include <vector>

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

// The entry itself, never what a link points at.
UniqueHandle open_entry(const Path& path)
{
    return UniqueHandle(CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
}

// The path the system resolves an open entry to, links followed.
std::optional<std::wstring> final_path(HANDLE entry)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(entry, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
        if (length == 0)
            return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length);
    }
}

std::optional<std::wstring> final_path(const Path& path)
{
    const UniqueHandle entry = open_entry(path);
    return entry.valid() ? final_path(entry.get()) : std::nullopt;
}

bool same_path(std::wstring_view a, std::wstring_view b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// True when the open entry's resolved path is its parent's resolved path
// and its own name: nothing on the way is a link. Wine shows a Unix symbolic
// link as a plain file or folder, but resolves it here.
bool resolves_to_itself(HANDLE entry, const Path& path)
{
    const std::optional<std::wstring> own = final_path(entry);
    const std::optional<std::wstring> parent = final_path(path.parent());
    if (!own || !parent)
        return false;
    std::wstring expected = *parent;
    if (!expected.empty() && expected.back() != L'\\')
        expected += L'\\';
    expected += widen(path.file_name());
    return same_path(*own, expected);
}

bool is_reparse_point(HANDLE entry)
{
    BY_HANDLE_FILE_INFORMATION information;
    return !GetFileInformationByHandle(entry, &information) ||
           (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// This process's token: whether it is elevated or SYSTEM, and the two
// owners a folder it created can have (its user, or its default owner: the
// administrators for an elevated administrator).
struct TokenFacts {
    bool privileged = false;
    std::vector<BYTE> user;
    std::vector<BYTE> default_owner;
};

std::vector<BYTE> token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<BYTE> data(size);
    if (size == 0 || !GetTokenInformation(token, kind, data.data(), size, &size))
        return {};
    return data;
}

std::optional<TokenFacts> read_token()
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return std::nullopt;
    const UniqueHandle token(raw);
    TokenFacts facts;
    facts.user = token_information(token.get(), TokenUser);
    facts.default_owner = token_information(token.get(), TokenOwner);
    if (facts.user.empty() || facts.default_owner.empty())
        return std::nullopt;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated =
        GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
    const PSID user = reinterpret_cast<TOKEN_USER*>(facts.user.data())->User.Sid;
    facts.privileged = elevated || IsWellKnownSid(user, WinLocalSystemSid);
    return facts;
}

bool owned_by(HANDLE entry, const TokenFacts& token)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    const bool ours = owner != nullptr &&
                      (EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(token.user.data())->User.Sid) ||
                       EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(token.default_owner.data())->Owner));
    LocalFree(descriptor);
    return ours;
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

// Under Wine DeleteFileW on a Unix symbolic link deletes what it points at.
bool is_own_file(const Path& path)
{
    const UniqueHandle file = open_entry(path);
    return file.valid() && resolves_to_itself(file.get(), path);
}

bool delete_entry(const Path& path, DWORD attributes)
{
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !is_own_file(path))
            return false;
        clear_read_only(path, attributes);
        return DeleteFileW(path.c_str()) != 0;
    }
    clear_read_only(path, attributes);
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

Status check_own_plain_folder(const Path& folder)
{
    const UniqueHandle entry = open_entry(folder);
    if (!entry.valid())
        return Failure{describe_os_error(GetLastError())};
    if (is_reparse_point(entry.get()) || !resolves_to_itself(entry.get(), folder))
        return Failure{display_path(folder) + " is a link to another folder"};
    const std::optional<TokenFacts> token = read_token();
    if (!token)
        return Failure{describe_os_error(GetLastError())};
    if (token->privileged && !owned_by(entry.get(), *token))
        return Failure{display_path(folder) + " belongs to another user"};
    return {};
}

bool is_existing_file(const Path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace corvane::platform
