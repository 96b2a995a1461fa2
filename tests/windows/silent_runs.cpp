/*
 * Prepares a machine for a silent setup run, serves the installer and gathers what the run leaves
 * behind. Machine lays out the folders and redirects environment variables, ServedInstallersTest
 * copies installers to the server and names one in the manifest, and run_setup starts the program
 * and returns its exit code and log entries. The Machine must be built before run_setup and
 * outlive it, because the child inherits the environment and writes its log into the machine's
 * temporary folder.
 */
#include "silent_runs.h"

#include <algorithm>
#include <stdexcept>

#include "base/sha256.h"

namespace corvane::testing {

std::string file_sha256(const std::wstring& path)
{
    return sha256_hex(read_file(path));
}

// Both strings are pasted in without JSON escaping, so they must already be valid there. With the
// address u and the pin ab, pinned_manifest yields
// {"success":true,"data":{"windows":{"url":"u","sha256":"ab"}}}.
std::string manifest_with(const std::string& url, const std::string& members)
{
    return R"({"success":true,"data":{"windows":{"url":")" + url + "\"" + members + "}}}";
}

std::string pinned_manifest(const std::string& url, const std::string& sha256)
{
    return manifest_with(url, R"(,"sha256":")" + sha256 + "\"");
}

std::optional<std::vector<std::wstring>> folder_entries(const std::wstring& folder)
{
    // The attributes tell a missing folder, or a plain file of that name, from a folder without
    // entries, which gives an empty list.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (std::wstring name = entry.cFileName; name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

std::optional<std::wstring> uninstall_value(const wchar_t* name)
{
    wchar_t value[1024];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, UNINSTALL_KEY.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// A given folder must end in a backslash, since the path helpers append names directly. It must
// not exist yet, while its parent must: CreateDirectoryW makes one level and fails on an existing
// folder.
Machine::Machine(std::optional<std::wstring> temp_folder) : temp(temp_folder.value_or(dir.file(L"张 伟\\Temp\\")))
{
    if (!temp_folder && !CreateDirectoryW(dir.file(L"张 伟").c_str(), nullptr))
        throw std::runtime_error("cannot create the temporary folder");
    if (!CreateDirectoryW(temp.c_str(), nullptr))
        throw std::runtime_error("cannot create the temporary folder");
}

void Machine::install_version(const std::wstring& version)
{
    CreateDirectoryW(dir.file(L"Programs").c_str(), nullptr);
    CreateDirectoryW(install_dir.c_str(), nullptr);
    write_file(product(), "MZ");
    uninstall_entry.set_string(L"DisplayName", L"Corvane " + version);
    uninstall_entry.set_string(L"DisplayVersion", version);
    uninstall_entry.set_string(L"DisplayIcon", L"\"" + product() + L"\",0");
}

SetupRun run_setup(const Machine& machine, const std::wstring& exe, const std::vector<std::wstring>& args)
{
    ChildProcess setup(exe, args);
    SetupRun run{setup.pid(), std::nullopt, {}};
    std::vector<HWND> boxes;
    const ULONGLONG deadline = GetTickCount64() + RUN_TIMEOUT_MS;
    // The optional is tested for presence, not value, so exit code 0 ends the loop too.
    while (!(run.exit_code = setup.wait(0)) && GetTickCount64() < deadline) {
        const HWND box = wait_for_message_box(setup.pid(), 0);  // polls every 50 ms
        // Dismissal is only posted, so the same box can turn up again in the next pass;
        // remembering its handle keeps it to one failure.
        if (box && std::find(boxes.begin(), boxes.end(), box) == boxes.end()) {
            ADD_FAILURE() << "silent mode showed a message box: " << narrow_text(message_box_text(box));
            boxes.push_back(box);
            dismiss_message_box(box);
        }
    }
    const std::vector<std::string> log = log_texts(machine.log_path());
    // Without a mode line the result is empty. A child that is still running is ended by its
    // destructor on return.
    run.log.assign(std::find(log.begin(), log.end(), MODE_LINE), log.end());
    return run;
}

std::string join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

void ServedInstallersTest::SetUp()
{
    server_ = test_server::find_test_server();
    ASSERT_NE(server_.port, 0) << "the update_server fixture is not running";
    test_server::reset(server_);
    CreateDirectoryW(static_dir().c_str(), nullptr);
}

void ServedInstallersTest::TearDown()
{
    for (const std::wstring& file : served_)
        DeleteFileW(file.c_str());
}

std::string ServedInstallersTest::put_on_server(const std::wstring& file, const std::string& name)
{
    const std::wstring served = static_dir() + L"\\" + widen_text(name);
    if (!CopyFileW(file.c_str(), served.c_str(), FALSE))
        throw std::runtime_error("cannot copy " + narrow_text(file) + " to the server");
    // Recorded after the copy succeeded, so TearDown deletes what this test placed there.
    served_.push_back(served);
    return server_.url("/static/" + name);
}

std::string ServedInstallersTest::publish(const std::wstring& file, const std::string& name)
{
    const std::string url = put_on_server(file, name);
    test_server::control(server_, "/_control/manifest?url=" + url);
    return url;
}

}  // namespace corvane::testing
