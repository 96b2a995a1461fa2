// Helpers for the tests that run under Wine: scratch folders, environment
// changes, child processes, files, registry fixtures and message boxes.
#pragma once

#include "platform/win32/win32.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

using platform::SHARE_ALL;
using platform::UniqueHandle;

// The folder holding the running test program.
std::wstring module_dir();

// The product, built next to the tests' folder.
std::wstring product_exe();

// A fresh, empty folder under the system's temporary folder; removed with
// everything in it when the object dies.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::wstring& path() const { return path_; }  // ends with a backslash
    std::wstring file(const std::wstring& name) const { return path_ + name; }

private:
    std::wstring path_;
};

// An environment variable of this process, or nullopt when it is not set.
std::optional<std::wstring> get_variable(const std::wstring& name);

// Sets (or, with nullopt, removes) environment variables of this process,
// which children inherit; restores the old values when the object dies.
class ScopedEnvironment {
public:
    using Change = std::pair<std::wstring, std::optional<std::wstring>>;
    explicit ScopedEnvironment(std::initializer_list<Change> changes);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<Change> previous_;
};

// TMP and TEMP pointing at a scratch folder: the setup log of the code under
// test lands there.
struct ScratchTemp {
    ScratchDir dir;
    ScopedEnvironment environment{{{L"TMP", dir.path()}, {L"TEMP", dir.path()}}};
    std::wstring log_path() const { return dir.file(L"CorvaneOnlineSetup.log"); }
};

class ChildProcess {
public:
    // Starts `exe` with `args` (quoted as needed), inheriting the environment.
    ChildProcess(const std::wstring& exe, const std::vector<std::wstring>& args);
    ~ChildProcess();  // kills the child if it still runs

    DWORD pid() const { return pid_; }
    HANDLE handle() const { return process_.get(); }
    // The full 32-bit exit code, or nullopt if the child still runs after `timeout_ms`.
    std::optional<DWORD> wait(DWORD timeout_ms);

private:
    UniqueHandle process_;
    DWORD pid_ = 0;
};

std::string read_file(const std::wstring& path);
void write_file(const std::wstring& path, const std::string& bytes);
bool file_exists(const std::wstring& path);
// Whether any file matches the pattern (wildcards in its last part).
bool any_file_matches(const std::wstring& pattern);

// The entries of a log, split at "\r\n".
std::vector<std::string> split_lines(const std::string& text);

// Sets and removes values under one registry key for a test; every value it
// touched is put back as it was when the object dies.
class RegistryFixture {
public:
    RegistryFixture(HKEY root, const std::wstring& subkey);
    ~RegistryFixture();
    RegistryFixture(const RegistryFixture&) = delete;
    RegistryFixture& operator=(const RegistryFixture&) = delete;

    void set(const std::wstring& name, DWORD type, const std::vector<uint8_t>& data);
    void set_string(const std::wstring& name, const std::wstring& text, DWORD type = REG_SZ);
    void set_dword(const std::wstring& name, DWORD value);
    void remove(const std::wstring& name);

private:
    struct Saved {
        std::wstring name;
        bool existed;
        DWORD type;
        std::vector<uint8_t> data;
    };
    void save(const std::wstring& name);

    HKEY key_ = nullptr;
    std::vector<Saved> saved_;
};

// The current user's proxy settings as the system stores them, under
// CONNECTIONS_KEY in the value "DefaultConnectionSettings": a version, a
// counter, the flags, then the proxy list, the bypass list and the PAC
// address, each as a length and its bytes, and room the system keeps after them.
inline const std::wstring CONNECTIONS_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
inline constexpr uint32_t PROXY_DIRECT = 1;
inline constexpr uint32_t PROXY_FIXED = 2;
inline constexpr uint32_t PROXY_PAC_SCRIPT = 4;
std::vector<uint8_t> connection_settings(uint32_t flags, const std::string& proxy, const std::string& bypass,
                                         const std::string& pac_url);

// A visible top-level window of the process whose class and title match
// (either may be null: any), once it shows; null on timeout.
HWND wait_for_window(DWORD pid, DWORD timeout_ms, const wchar_t* class_name, const wchar_t* title);
// The process's message box, once it shows; null on timeout.
HWND wait_for_message_box(DWORD pid, DWORD timeout_ms);
// The process's setup window ("Corvane Setup"), once it shows; null on timeout.
HWND wait_for_setup_window(DWORD pid, DWORD timeout_ms);
std::wstring window_text(HWND window);
std::wstring message_box_text(HWND box);
void dismiss_message_box(HWND box);

std::string narrow_text(const std::wstring& text);
std::wstring widen_text(const std::string& text);

// The test installer, Corvane.exe and the signed copies (in "signing\").
std::wstring fixtures_dir();

// A copy made at test time by sign-installers.sh from the test installer.
std::wstring signed_copy(const wchar_t* name);

// The log line of an installer that the test publisher signed, known by the
// pinned subject.
inline const std::string TEST_PUBLISHER_LINE =
    "verify: signed by CN=Corvane Test Signer, O=Corvane Test (its subject is pinned)";

// Empties the revocation answers Wine keeps on disk (the user's
// CryptnetUrlCache). Wine 8 files them under names that certificates share
// and reads a revoked answer back as a good one, so a test that needs the
// answer for a revoked certificate clears them first.
void forget_revocation_answers();

// The texts of a setup log's entries, without the byte-order mark and the
// time stamps.
std::vector<std::string> log_texts(const std::wstring& log_path);

// Whether `entries` holds `entry`.
bool contains(const std::vector<std::string>& entries, const std::string& entry);

// Whether `log` holds the entries of `expected` in this order (others may lie between them).
bool holds_in_order(const std::vector<std::string>& log, const std::vector<std::string>& expected);

// A registry key of a test's own, created empty (a leftover of an earlier
// run is removed first) and deleted with everything under it when the
// object dies.
class TemporaryRegistryKey {
public:
    TemporaryRegistryKey(HKEY root, std::wstring subkey);
    ~TemporaryRegistryKey();
    TemporaryRegistryKey(const TemporaryRegistryKey&) = delete;
    TemporaryRegistryKey& operator=(const TemporaryRegistryKey&) = delete;

    void set_string(const std::wstring& name, const std::wstring& text, DWORD type = REG_SZ);

private:
    HKEY root_;
    std::wstring subkey_;
    HKEY key_ = nullptr;
};

// A Windows path as the host's tools see it, through Wine's own export.
// Throws when not running under Wine.
std::string unix_path(const std::wstring& path);

// A Unix symbolic link `link` to `target`, made by the host's ln: Wine's
// CreateSymbolicLinkW reports success and makes nothing. Wine shows such a
// link as a plain file or folder. Throws when no link could be made.
void make_link(const std::wstring& target, const std::wstring& link);

// The value of one item of the environment report in a log: the text after
// "{label} = " up to the end of its line, or "<missing>".
std::string report_item(const std::string& log, const std::string& label);

}  // namespace corvane::testing
