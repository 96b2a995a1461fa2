// Runs of the real program with "/S" under Wine against the tests' update
// server, on a machine of the test's own: the test installer really installs
// (into a folder and an Uninstall entry of the machine's own), so a run is
// judged by what a user's machine would show.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "server_control.h"
#include "support.h"

namespace corvane::testing {

inline constexpr DWORD RUN_TIMEOUT_MS = 120000;
inline const std::wstring UNINSTALL_SUBKEY = L"CorvaneTest.Silent";
inline const std::wstring UNINSTALL_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + UNINSTALL_SUBKEY;
inline const std::string MODE_LINE = "silent mode (/S): no window, no auto-launch";

std::string file_sha256(const std::wstring& path);

// A manifest naming `url`, with the entry's further members `members` (each
// beginning with a comma).
std::string manifest_with(const std::string& url, const std::string& members);

// A manifest naming `url` with the pin `sha256`.
std::string pinned_manifest(const std::string& url, const std::string& sha256);

// The names in a folder; nullopt when there is no such folder.
std::optional<std::vector<std::wstring>> folder_entries(const std::wstring& folder);

std::optional<std::wstring> uninstall_value(const wchar_t* name);

// One machine as far as a setup run can see it: its own temporary folder
// (setup log, work folder and partial download), install folder, Uninstall
// entry and installer record. The temporary folder lies where a user named
// 张 伟 has it, with a blank and Chinese characters in its path, unless the
// case gives one. The entry is deleted and the environment restored when the
// object dies.
struct Machine {
    ScratchDir dir;
    std::wstring temp;
    std::wstring install_dir = dir.file(L"Programs\\Corvane");
    std::wstring installer_record = dir.file(L"installer-record.txt");
    TemporaryRegistryKey uninstall_entry{HKEY_CURRENT_USER, UNINSTALL_KEY};
    ScopedEnvironment steering{{L"TMP", temp},
                               {L"TEMP", temp},
                               {L"CORVANE_TEST_INSTALL_DIR", install_dir},
                               {L"CORVANE_TEST_INSTALLER_RECORD", installer_record},
                               {L"CORVANE_TEST_UNINSTALL_KEY", UNINSTALL_SUBKEY},
                               {L"CORVANE_TEST_INSTALLER_EXIT", std::nullopt},
                               {L"CORVANE_SETUP_SESSION", std::nullopt}};

    explicit Machine(std::optional<std::wstring> temp_folder = std::nullopt);

    // An installed Corvane of `version` that the setup finds: its program and
    // its Uninstall entry.
    void install_version(const std::wstring& version);

    std::wstring log_path() const { return temp + L"CorvaneOnlineSetup.log"; }
    std::wstring work_base() const { return temp + L"CorvaneOnlineSetup"; }
    std::wstring work_dir(DWORD pid) const { return work_base() + L"\\" + std::to_wstring(pid); }
    std::string installer(DWORD pid) const { return narrow_text(work_dir(pid) + L"\\CorvaneSetup.exe"); }
    std::wstring partial_dir() const { return work_base() + L"\\partial"; }
    std::wstring partial_data() const { return partial_dir() + L"\\download.part"; }
    std::wstring partial_state() const { return partial_dir() + L"\\download.state"; }
    std::wstring product() const { return install_dir + L"\\Corvane.exe"; }
};

struct SetupRun {
    DWORD pid = 0;
    std::optional<DWORD> exit_code;  // nullopt: still running at the time limit
    std::vector<std::string> log;    // the entries from the run-mode line on
};

// Runs the setup to its end. Every message box it shows fails the test (and
// is dismissed, so that the run can end).
SetupRun run_setup(const Machine& machine, const std::wstring& exe, const std::vector<std::wstring>& args);

std::string join(const std::vector<std::string>& lines);

// A test that serves installers from the update server's static folder; the
// files it put there are deleted after it.
class ServedInstallersTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::wstring static_dir() const { return widen_text(server_.dir) + L"\\static"; }

    // Puts `file` on the server as /static/{name}; its address.
    std::string put_on_server(const std::wstring& file, const std::string& name);

    // The same, and the manifest names it as the current installer.
    std::string publish(const std::wstring& file, const std::string& name);

    test_server::TestServer server_;
    std::vector<std::wstring> served_;
};

}  // namespace corvane::testing
