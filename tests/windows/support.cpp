/*
 * Lets the tests start the real program, steer its surroundings and observe the outcome. Scratch
 * folders, environment changes and registry changes are tied to objects whose destructors undo
 * them, so objects that touch the same variable or value must be destroyed in reverse order of
 * their creation. Windows are found by polling from a process id, and logs are read from disk and
 * cut into entries that can be compared. Preparation that fails mostly throws std::runtime_error,
 * whereas lookups report absence through an empty optional, a null handle, an empty result or a
 * marker text.
 */
#include "support.h"

#include <algorithm>
#include <stdexcept>

namespace corvane::testing {

std::wstring module_dir()
{
    std::wstring path(MAX_PATH * 4, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring product_exe()
{
    return module_dir() + L"..\\..\\CorvaneOnlineSetup.exe";
}

namespace {

// Empties the folder depth first, because RemoveDirectoryW refuses one that still has entries. The
// path must end in a backslash. Failures are ignored, so a file held open elsewhere stays behind
// along with its parent folders.
void remove_tree(const std::wstring& dir)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((dir + L"*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Without this test the recursion would enter the same folder again, and its parent.
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = dir + name;
            // A read-only file cannot be deleted, so the attribute is cleared first. The branch
            // below still uses the attributes that the search reported.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(path + L"\\");
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &entry));
        // An open search keeps the folder in use, so it is closed before the folder is removed.
        FindClose(search);
    }
    RemoveDirectoryW(dir.c_str());
}

void set_variable(const std::wstring& name, const std::optional<std::wstring>& value)
{
    // A null pointer deletes the variable, while an empty string would leave it defined but empty.
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
}

// Quotes one argument so that the usual Windows command line parsing gives back the same text.
// Backslashes are special there only in front of a quote, so they are counted and written once the
// next character is known.
std::wstring quote_argument(const std::wstring& arg)
{
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // In front of a quote each backslash is doubled and one more escapes the quote: one
        // backslash and a quote become three backslashes and a quote. In front of another
        // character the count is unchanged.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Trailing backslashes meet the closing quote, so they are doubled to keep it from being
    // escaped.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

}  // namespace

std::optional<std::wstring> get_variable(const std::wstring& name)
{
    std::wstring value(32767, L'\0');
    // A length of 0 means either an empty variable or a missing one. Clearing the error first
    // keeps a stale ERROR_ENVVAR_NOT_FOUND from making an empty variable look missing.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
    value.resize(length);
    return value;
}

ScratchDir::ScratchDir()
{
    static int counter = 0;
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    // The process id separates test processes running side by side, the counter separates folders
    // within one process, and the tick count helps against leftovers of an earlier process with
    // the same id. The closing backslash is what remove_tree needs.
    path_ = std::wstring(temp) + L"corvane-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter) + L"-" + std::to_wstring(GetTickCount64()) + L"\\";
    if (!CreateDirectoryW(path_.c_str(), nullptr))
        throw std::runtime_error("cannot create a scratch folder");
}

ScratchDir::~ScratchDir()
{
    remove_tree(path_);
}

ScopedEnvironment::ScopedEnvironment(std::initializer_list<Change> changes)
{
    for (const auto& [name, value] : changes) {
        // The old value is read immediately before the change, so a name listed twice has its
        // intermediate value saved as well.
        previous_.emplace_back(name, get_variable(name));
        set_variable(name, value);
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Backwards, so that the oldest value is written last. If TMP was A and the list sets B and
    // then C, the saved values are A and B, and undoing them gives B and then A.
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it)
        set_variable(it->first, it->second);
}

ChildProcess::ChildProcess(const std::wstring& exe, const std::vector<std::wstring>& args)
{
    // The program's path comes first because the child expects it as argument zero.
    std::wstring command_line = quote_argument(exe);
    for (const std::wstring& arg : args)
        command_line += L" " + quote_argument(arg);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Under heavy load Wine now and then loses a new process while it sets
    // it up and reports ERROR_INTERNAL_ERROR: the child never got to run, so
    // starting it again tests the same thing. A child that truly cannot
    // start fails all three times.
    DWORD error = ERROR_INTERNAL_ERROR;
    for (int attempt = 1; attempt <= 3 && error == ERROR_INTERNAL_ERROR; ++attempt) {
        if (attempt > 1)
            Sleep(500);
        // CreateProcessW may write into the command line, hence the mutable buffer. The null
        // environment makes the child inherit the current one, including what a ScopedEnvironment
        // has set.
        error = CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info)
                    ? ERROR_SUCCESS
                    : GetLastError();
    }
    if (error != ERROR_SUCCESS)
        throw std::runtime_error("cannot start " + narrow_text(exe) + ": error " + std::to_string(error));
    CloseHandle(info.hThread);
    // The open process handle keeps the system from giving the process id to another process, so
    // window searches by pid() stay unambiguous.
    process_.reset(info.hProcess);
    pid_ = info.dwProcessId;
}

ChildProcess::~ChildProcess()
{
    // A child that outlives its test is ended here. TerminateProcess returns before the process is
    // gone, so the wait gives it up to five seconds to release its files before a scratch folder
    // is removed.
    if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.get(), 1);
        WaitForSingleObject(process_.get(), 5000);
    }
}

// A timeout of 0 only asks whether the child has ended. The exit code is read after the handle is
// signalled, so the code of a running process is not taken for a result.
std::optional<DWORD> ChildProcess::wait(DWORD timeout_ms)
{
    if (WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
}

std::string read_file(const std::wstring& path)
{
    UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string content;
    // A file that cannot be opened reads as empty, so a caller that must tell the two apart needs
    // file_exists.
    if (!file.valid())
        return content;
    char buffer[65536];
    DWORD got = 0;
    // The end of the file is a successful read of 0 bytes, so the count has to be tested as well
    // as the result.
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        content.append(buffer, got);
    return content;
}

void write_file(const std::wstring& path, const std::string& bytes)
{
    // CREATE_ALWAYS replaces earlier content but makes no folders; the parent must exist or this
    // throws.
    UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file.valid() || !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        throw std::runtime_error("cannot write " + narrow_text(path));
}

// True for folders as well as files.
bool file_exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool any_file_matches(const std::wstring& pattern)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Only CRLF ends a line. Text after the last one is kept, but a closing CRLF adds no empty
    // line: "a", CRLF, CRLF, "b" gives three entries with an empty one in the middle.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

RegistryFixture::RegistryFixture(HKEY root, const std::wstring& subkey)
{
    // Opens the key or creates it when missing. The destructor restores values but leaves the key
    // itself in place.
    if (RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot open the registry key " + narrow_text(subkey));
}

RegistryFixture::~RegistryFixture()
{
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        // A value that existed gets its old type and bytes back; one that the test added is
        // deleted.
        if (it->existed)
            RegSetValueExW(key_, it->name.c_str(), 0, it->type, it->data.data(), static_cast<DWORD>(it->data.size()));
        else
            RegDeleteValueW(key_, it->name.c_str());
    }
    RegCloseKey(key_);
}

void RegistryFixture::save(const std::wstring& name)
{
    // Only the first change of a name is saved. A later one would record the test's own value and
    // restore that instead of the original.
    for (const Saved& saved : saved_) {
        if (saved.name == name)
            return;
    }
    Saved saved{name, false, 0, {}};
    DWORD size = 0;
    // The first query gives the type and size, the second fills a buffer of that size. For a
    // missing value existed stays false, which makes the destructor delete it.
    if (RegQueryValueExW(key_, name.c_str(), nullptr, &saved.type, nullptr, &size) == ERROR_SUCCESS) {
        saved.data.resize(size);
        saved.existed =
            RegQueryValueExW(key_, name.c_str(), nullptr, &saved.type, saved.data.data(), &size) == ERROR_SUCCESS;
    }
    saved_.push_back(std::move(saved));
}

void RegistryFixture::set(const std::wstring& name, DWORD type, const std::vector<uint8_t>& data)
{
    save(name);
    if (RegSetValueExW(key_, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
        throw std::runtime_error("cannot set the registry value " + narrow_text(name));
}

void RegistryFixture::set_string(const std::wstring& name, const std::wstring& text, DWORD type)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    set(name, type, std::vector<uint8_t>(bytes, bytes + text.size() * sizeof(wchar_t)));
}

void RegistryFixture::set_dword(const std::wstring& name, DWORD value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    set(name, REG_DWORD, std::vector<uint8_t>(bytes, bytes + sizeof value));
}

void RegistryFixture::remove(const std::wstring& name)
{
    save(name);
    RegDeleteValueW(key_, name.c_str());
}

namespace {

struct WindowSearch {
    DWORD pid;
    const wchar_t* class_name;
    const wchar_t* title;
    HWND found;
};

// Called by EnumWindows for each top-level window: TRUE moves on to the next, FALSE ends the
// search with the match stored in the context. A null class name or title accepts any.
BOOL CALLBACK match_window(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->pid || !IsWindowVisible(window))
        return TRUE;
    wchar_t class_name[64] = {};
    GetClassNameW(window, class_name, 64);
    if (search->class_name && std::wstring(class_name) != search->class_name)
        return TRUE;
    if (search->title && window_text(window) != search->title)
        return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

HWND wait_for_window(DWORD pid, DWORD timeout_ms, const wchar_t* class_name, const wchar_t* title)
{
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    // The body runs before the deadline is tested, so a timeout of 0 still makes one search. When
    // that finds nothing it costs 50 ms, which paces the loop in run_setup.
    do {
        WindowSearch search{pid, class_name, title, nullptr};
        EnumWindows(&match_window, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        Sleep(50);
    } while (GetTickCount64() < deadline);
    return nullptr;
}

HWND wait_for_message_box(DWORD pid, DWORD timeout_ms)
{
    // #32770 is the window class of dialog boxes in general, so another visible dialog of the
    // process matches too.
    return wait_for_window(pid, timeout_ms, L"#32770", nullptr);
}

HWND wait_for_setup_window(DWORD pid, DWORD timeout_ms)
{
    return wait_for_window(pid, timeout_ms, nullptr, L"Corvane Setup");
}

std::wstring window_text(HWND window)
{
    std::wstring text(4096, L'\0');
    text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
    return text;
}

std::wstring message_box_text(HWND box)
{
    // The text of a message box is its static control with the id 0xFFFF.
    std::wstring text(8192, L'\0');
    text.resize(GetDlgItemTextW(box, 0xFFFF, text.data(), static_cast<int>(text.size())));
    return text;
}

void dismiss_message_box(HWND box)
{
    // Posting returns without waiting for the box to close, so the window can still be found for a
    // moment afterwards.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

std::string narrow_text(const std::wstring& text)
{
    return platform::narrow(text);
}

std::wstring widen_text(const std::string& text)
{
    return platform::widen(text);
}

std::wstring fixtures_dir()
{
    return module_dir() + L"..\\fixtures\\";
}

std::wstring signed_copy(const wchar_t* name)
{
    return fixtures_dir() + L"signing\\" + name;
}

// Empties the current user's cache of downloaded certificate data, so that a later revocation
// check cannot be answered from files stored there. Subfolders are left alone.
void forget_revocation_answers()
{
    const std::wstring folder =
        get_variable(L"USERPROFILE").value_or(L"") + L"\\AppData\\LocalLow\\Microsoft\\CryptnetUrlCache\\Content\\";
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            DeleteFileW((folder + entry.cFileName).c_str());
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

std::vector<std::string> log_texts(const std::wstring& log_path)
{
    std::string log = read_file(log_path);
    // The byte order mark would hide the opening bracket of the first line, and its stamp would
    // then stay on.
    if (log.starts_with("\xEF\xBB\xBF"))
        log.erase(0, 3);
    std::vector<std::string> texts;
    for (const std::string& line : split_lines(log)) {
        const size_t stamp_end = line.find("] ");
        // Cuts through the first "] ", so "[10:00] started" becomes "started". A line without such
        // a stamp is kept whole.
        texts.push_back(line.starts_with("[") && stamp_end != std::string::npos ? line.substr(stamp_end + 2) : line);
    }
    return texts;
}

bool contains(const std::vector<std::string>& entries, const std::string& entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// Other entries may lie between the expected ones: the log a, x, b holds a, b but not b, a. An
// empty expectation is met by any log.
bool holds_in_order(const std::vector<std::string>& log, const std::vector<std::string>& expected)
{
    auto next = log.begin();
    for (const std::string& entry : expected) {
        next = std::find(next, log.end(), entry);
        if (next == log.end())
            return false;
        // Stepping past the match keeps one log entry from serving twice, so expecting a, a needs
        // two of them.
        ++next;
    }
    return true;
}

TemporaryRegistryKey::TemporaryRegistryKey(HKEY root, std::wstring subkey) : root_(root), subkey_(std::move(subkey))
{
    // Removes what an interrupted run may have left, so the key starts empty. The whole tree goes
    // here and again in the destructor, so the subkey must belong to the test alone.
    RegDeleteTreeW(root_, subkey_.c_str());
    if (RegCreateKeyExW(root_, subkey_.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot create the registry key " + narrow_text(subkey_));
}

TemporaryRegistryKey::~TemporaryRegistryKey()
{
    RegCloseKey(key_);
    RegDeleteTreeW(root_, subkey_.c_str());
}

void TemporaryRegistryKey::set_string(const std::wstring& name, const std::wstring& text, DWORD type)
{
    if (RegSetValueExW(key_, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        throw std::runtime_error("cannot set the registry value " + narrow_text(name));
}

// Builds the binary value as three numbers, three texts that each follow their byte count, and 32
// zero bytes. With all texts empty that is 12 + 12 + 32 = 56 bytes.
std::vector<uint8_t> connection_settings(uint32_t flags, const std::string& proxy, const std::string& bypass,
                                         const std::string& pac_url)
{
    std::vector<uint8_t> blob;
    const auto put_dword = [&blob](uint32_t value) {
        // Lowest byte first: 0x0102 is stored as 02 01 00 00.
        for (int i = 0; i < 4; ++i)
            blob.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const auto put_text = [&](const std::string& text) {
        put_dword(static_cast<uint32_t>(text.size()));
        blob.insert(blob.end(), text.begin(), text.end());
    };
    put_dword(0x46);
    put_dword(1);
    put_dword(flags);
    put_text(proxy);
    put_text(bypass);
    put_text(pac_url);
    blob.resize(blob.size() + 32, 0);
    return blob;
}

std::string report_item(const std::string& log, const std::string& label)
{
    // The label is padded to nine characters, so "Proxy" gets four blanks before " = ". It must
    // not be longer than nine, or the subtraction wraps around. The leading CRLF ties the match to
    // the start of a line.
    const std::string prefix = "\r\n  " + label + std::string(9 - label.size(), ' ') + " = ";
    const size_t start = log.find(prefix);
    if (start == std::string::npos)
        return "<missing>";
    const size_t value = start + prefix.size();
    // If no CRLF follows, the length is still larger than the rest of the log, and substr stops at
    // its end.
    return log.substr(value, log.find("\r\n", value) - value);
}

std::string unix_path(const std::wstring& path)
{
    using ToUnix = char*(CDECL*)(const wchar_t*);
    // This export exists in Wine's kernel32 but not in that of Windows, so a null pointer shows
    // that the test is not running under Wine.
    static const auto to_unix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!to_unix)
        throw std::runtime_error("not running under Wine");
    char* converted = to_unix(path.c_str());
    if (!converted)
        throw std::runtime_error("no Unix path for " + narrow_text(path));
    std::string result = converted;
    // The converted path was allocated on the process heap and is the caller's to free, so it is
    // copied first.
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

void make_link(const std::wstring& target, const std::wstring& link)
{
    // ln is a Unix program and needs Unix paths; Z: is the drive under which Wine shows the Unix
    // root. The wait below lasts at most 500 * 20 ms, or about ten seconds.
    ChildProcess ln(L"Z:\\bin\\ln", {L"-s", widen_text(unix_path(target)), widen_text(unix_path(link))});
    // Wine cannot wait for a Unix process, so the link is awaited instead.
    for (int waited = 0; waited < 500 && !file_exists(link); ++waited)
        Sleep(20);
    if (!file_exists(link))
        throw std::runtime_error("no link was made at " + narrow_text(link));
}

}  // namespace corvane::testing
