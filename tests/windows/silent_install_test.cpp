// Silent mode end to end: the real program run with "/S" under Wine, the
// online build against the tests' update server and the offline variant with
// the test installer inside it. Every case is judged by what a user's
// machine would show: the exit code, the setup log, the registry, the files
// on disk and the work folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "net/build_config.h"
#include "platform/native_window.h"
#include "msaa_client.h"
#include "server_control.h"
#include "silent_runs.h"
#include "support.h"

#include <tlhelp32.h>  // after support.h, which brings windows.h

namespace corvane::testing {
namespace {

std::wstring offline_exe()
{
    return module_dir() + L"CorvaneOnlineSetupOffline.exe";
}

std::string file_size(const std::wstring& path)
{
    return std::to_string(read_file(path).size());
}

class SilentInstall : public ServedInstallersTest {};

// The log of a successful silent run, from the run-mode line on; `obtained`
// are the lines of fetching the installer, between "work dir" and the
// install kind.
std::vector<std::string> successful_run(const Machine& machine, const SetupRun& run,
                                        const std::vector<std::string>& obtained, const char* install_kind)
{
    std::vector<std::string> log = {MODE_LINE, "work dir: " + narrow_text(machine.work_dir(run.pid))};
    log.insert(log.end(), obtained.begin(), obtained.end());
    log.insert(log.end(), {std::string("install kind: ") + install_kind, "phase -> Installing",
                           "installer exited with exit code: 0", "silent: skipping auto-launch",
                           "silent install finished"});
    return log;
}

// How a download of `installer` goes when the server serves ranges, and
// when it does not.
std::vector<std::string> ranged(const std::wstring& installer)
{
    return {"range probe -> 206 Partial Content",
            "ranged download: " + file_size(installer) + " bytes over 8 connections"};
}
// The log without the lines of idle connections taking over part of a
// slower chunk: whether one does depends on timing.
std::vector<std::string> without_splits(std::vector<std::string> log)
{
    std::erase_if(log, [](const std::string& line) {
        return line.starts_with("chunk ") && line.find(" split at ") != std::string::npos;
    });
    return log;
}

const std::vector<std::string> SINGLE_STREAM = {"range probe -> 200 OK",
                                                "single-stream download (no usable range support, or one connection)"};

// The log lines of a download from `url` that passes the signature check
// (and the manifest's pin, when there is one), after the line that says where
// the address came from, up to the comparison of the installer's version
// with the installed one (none on a first install).
std::vector<std::string> download_lines(const Machine& machine, const SetupRun& run, const std::string& url,
                                        const std::vector<std::string>& transfer, const std::string& installed,
                                        const std::string& pin = "", const std::string& publisher = TEST_PUBLISHER_LINE)
{
    std::vector<std::string> lines = {"installer url: " + url, "downloading to " + narrow_text(machine.partial_data()),
                                      "phase -> Downloading"};
    lines.insert(lines.end(), transfer.begin(), transfer.end());
    lines.push_back("download complete: " + machine.installer(run.pid));
    if (!pin.empty())
        lines.push_back("sha256: matches the update server's (" + pin + ")");
    lines.insert(lines.end(), {publisher, "verify: signed installer, Authenticode valid",
                               "version: installer 1.2.3.0, installed " + installed});
    return lines;
}

// What every successful silent install leaves: the product and its entry,
// the installer run with "/S" and the setup's id, no product started and no
// work folder.
void expect_installed_not_started(const Machine& machine, const SetupRun& run)
{
    EXPECT_TRUE(file_exists(machine.product()));
    EXPECT_EQ(uninstall_value(L"DisplayName"), L"Corvane 1.2.3");
    EXPECT_EQ(uninstall_value(L"DisplayIcon"), L"\"" + machine.product() + L"\",0");
    EXPECT_EQ(read_file(machine.installer_record),
              "command line=\"" + machine.installer(run.pid) + "\" /S\r\nsession=" + std::to_string(run.pid) + "\r\n");
    EXPECT_FALSE(file_exists(machine.install_dir + L"\\launched.txt")) << "the product was started";
    EXPECT_EQ(folder_entries(machine.work_base()), std::vector<std::wstring>{}) << "the work folder is left";
}

TEST_F(SilentInstall, DownloadRoadInstallsWithoutStartingTheProduct)
{
    Machine machine;
    const std::wstring installer = signed_copy(L"signed.exe");
    const std::wstring large = signed_copy(L"signed-large.exe");
    const struct {
        const char* name;
        std::wstring installer;
        std::string rule;  // for the server, when set
        std::vector<std::string> transfer;
        const char* install_kind;
        std::string pin{};  // in the manifest, when set
        std::string publisher = TEST_PUBLISHER_LINE;
    } runs[] = {
        {"first install", installer, "", ranged(installer), "first install"},
        // A newer release over the installed one, in three chunks, pinned by the server.
        {"upgrade in three chunks", large, "", ranged(large), "upgrade over an existing install", file_sha256(large)},
        {"upgrade from a server without ranges", installer, "path=/static/silent-installer.exe&ignore_range=1",
         SINGLE_STREAM, "upgrade over an existing install"},
        // The publisher's certificate renewed on the same key under another subject.
        {"signed with a renewed certificate", signed_copy(L"reissued.exe"), "", ranged(signed_copy(L"reissued.exe")),
         "upgrade over an existing install", "",
         "verify: signed by CN=Corvane Signing 2027, O=Corvane Test (its key is pinned)"},
    };
    for (const auto& c : runs) {
        SCOPED_TRACE(c.name);
        test_server::reset(server_);
        const std::string url = publish(c.installer, "silent-installer.exe");
        if (!c.pin.empty())
            test_server::set_manifest_body(server_, pinned_manifest(url, c.pin));
        if (!c.rule.empty())
            test_server::add_rule(server_, c.rule);

        const SetupRun run = run_setup(machine, product_exe(), {L"/S"});
        EXPECT_EQ(run.exit_code, 0u);
        std::vector<std::string> obtained = {"payload: no embedded installer — running as the online setup",
                                             "manifest " + std::string(VERSION_ENDPOINT) + " -> 200 OK"};
        const std::string installed = c.install_kind == std::string("first install") ? "none" : "1.2.3";
        for (const std::string& line : download_lines(machine, run, url, c.transfer, installed, c.pin, c.publisher))
            obtained.push_back(line);
        EXPECT_EQ(join(without_splits(run.log)), join(successful_run(machine, run, obtained, c.install_kind)));
        expect_installed_not_started(machine, run);
    }
}

TEST_F(SilentInstall, EmbeddedRoadNeedsNoNetworkAndNoSignature)
{
    Machine machine;
    const SetupRun run = run_setup(machine, offline_exe(), {L"/S"});
    EXPECT_EQ(run.exit_code, 0u);
    // The embedded installer is the unsigned build output.
    const std::vector<std::string> obtained = {
        "payload: " + file_size(fixtures_dir() + L"product_installer.exe") + " bytes embedded",
        "phase -> Extracting", "payload extracted to " + machine.installer(run.pid)};
    EXPECT_EQ(join(run.log), join(successful_run(machine, run, obtained, "first install")));
    expect_installed_not_started(machine, run);
    EXPECT_EQ(test_server::recorded_requests(server_), "");
}

TEST_F(SilentInstall, UrlOverrideBeatsTheEmbeddedInstaller)
{
    Machine machine;
    const std::string url = put_on_server(signed_copy(L"signed.exe"), "silent-override.exe");
    const SetupRun run = run_setup(machine, offline_exe(), {L"--url", widen_text(url), L"/S"});
    EXPECT_EQ(run.exit_code, 0u);
    std::vector<std::string> obtained = {"using --url override: " + url};
    for (const std::string& line : download_lines(machine, run, url, ranged(signed_copy(L"signed.exe")), "none"))
        obtained.push_back(line);
    EXPECT_EQ(join(without_splits(run.log)), join(successful_run(machine, run, obtained, "first install")));
    expect_installed_not_started(machine, run);
    EXPECT_EQ(test_server::recorded_requests(server_).find("/api/desktop/version"), std::string::npos);
}

// Between the signature check and the start of the installer, nobody can
// put another file in its place: the setup holds the file it checked. A
// test-build hook keeps the setup waiting there while the test tries.
// Waits (up to a minute) until the setup in `machine`, started with
// CORVANE_TEST_HOLD_BEFORE_INSTALL, holds its checked installer before running it.
void wait_until_held_before_install(const Machine& machine)
{
    const std::string holding = "test hook: holding before the installer starts";
    for (int waited = 0; waited < 3000; ++waited) {
        const std::vector<std::string> log = log_texts(machine.log_path());
        if (std::find(log.begin(), log.end(), holding) != log.end())
            return;
        Sleep(20);
    }
}

TEST_F(SilentInstall, TheCheckedInstallerCannotBeSwappedBeforeItRuns)
{
    Machine machine;
    const std::wstring gate = machine.dir.file(L"hold-before-install");
    write_file(gate, "hold");
    ScopedEnvironment hold({{L"CORVANE_TEST_HOLD_BEFORE_INSTALL", gate}});
    const std::string url = put_on_server(signed_copy(L"signed.exe"), "silent-swap.exe");
    ChildProcess setup(product_exe(), {L"--url", widen_text(url), L"/S"});

    wait_until_held_before_install(machine);
    const std::wstring installer = widen_text(machine.installer(setup.pid()));
    const std::wstring elsewhere = machine.dir.file(L"moved-away.exe");
    const struct {
        const char* attempt;
        bool (*swap)(const std::wstring& installer, const std::wstring& other);
    } attempts[] = {
        {"overwrite", [](const std::wstring& i, const std::wstring&) {
             return CopyFileW(signed_copy(L"unsigned.exe").c_str(), i.c_str(), FALSE) != 0;
         }},
        {"open for writing", [](const std::wstring& i, const std::wstring&) {
             return UniqueHandle(CreateFileW(i.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr))
                 .valid();
         }},
        {"rename away", [](const std::wstring& i, const std::wstring& o) { return MoveFileW(i.c_str(), o.c_str()) != 0; }},
        {"delete", [](const std::wstring& i, const std::wstring&) { return DeleteFileW(i.c_str()) != 0; }},
    };
    ASSERT_TRUE(file_exists(installer)) << narrow_text(installer);
    for (const auto& a : attempts)
        EXPECT_FALSE(a.swap(installer, elsewhere)) << a.attempt;
    DeleteFileW(gate.c_str());

    EXPECT_EQ(setup.wait(RUN_TIMEOUT_MS), 0u);
    const std::vector<std::string> log = log_texts(machine.log_path());
    EXPECT_NE(std::find(log.begin(), log.end(), "installer exited with exit code: 0"), log.end());
    EXPECT_TRUE(file_exists(machine.product()));
}

// The DLLs loaded into a process, lower-case.
std::vector<std::string> loaded_dlls(DWORD pid)
{
    std::vector<std::string> names;
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    for (BOOL more = snapshot.valid() && Module32FirstW(snapshot.get(), &module); more;
         more = Module32NextW(snapshot.get(), &module)) {
        std::string name = narrow_text(module.szModule);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        names.push_back(name);
    }
    return names;
}

// A silent run draws nothing: it never loads the graphics DLLs (whose loading
// costs time and memory), only what it uses.
TEST_F(SilentInstall, ASilentRunLoadsNoGraphicsDll)
{
    Machine machine;
    const std::wstring gate = machine.dir.file(L"hold-before-install");
    write_file(gate, "hold");
    ScopedEnvironment hold({{L"CORVANE_TEST_HOLD_BEFORE_INSTALL", gate}});
    publish(signed_copy(L"signed.exe"), "silent-modules.exe");
    ChildProcess setup(product_exe(), {L"/S"});
    wait_until_held_before_install(machine);

    const std::vector<std::string> loaded = loaded_dlls(setup.pid());
    DeleteFileW(gate.c_str());
    const auto is_loaded = [&](const char* dll) {
        return std::find(loaded.begin(), loaded.end(), dll) != loaded.end();
    };
    for (const char* used : {"winhttp.dll", "wintrust.dll"})
        EXPECT_TRUE(is_loaded(used)) << used;
    for (const char* graphics : {"d3d12.dll", "dxgi.dll", "d3dcompiler_47.dll", "opengl32.dll"})
        EXPECT_FALSE(is_loaded(graphics)) << graphics;
    EXPECT_EQ(setup.wait(RUN_TIMEOUT_MS), 0u);
}

TEST_F(SilentInstall, FailuresEndWithTheirMessageAndExitCode1)
{
    ScratchDir files;
    write_file(files.file(L"not-mz.exe"), "ZM: the bytes of something that is not a program");
    const std::string rejected = "verify: rejected — ";
    const std::string not_signed =
        "The downloaded installer did not pass verification: it is not signed. It was not run. "
        "Please try again later.";
    const std::string tampered =
        "The downloaded installer did not pass verification: it was modified after it was signed. It was not run. "
        "Please try again later.";
    const std::string not_mz = "The downloaded file is not a Windows installer. Please try again later.";
    const std::string unavailable = "The update server returned an unexpected status (503 Service Unavailable).";
    const std::string foreign =
        "The downloaded installer did not pass verification: it is signed by CN=Other Vendor Signer, O=Other Vendor, "
        "not by Corvane's publisher. It was not run. Please try again later.";
    const std::string revoked =
        "The downloaded installer did not pass verification: its signing certificate has been revoked. "
        "It was not run. Please try again later.";
    const std::string other_version =
        "The downloaded installer is version 1.2.3.0, but the update server announced 1.2.4. It was not run.";
    const std::string checksum =
        "The downloaded installer did not pass verification: its checksum does not match the update server's. "
        "It was not run. Please try again later.";
    const std::string failure_url = server_.url("/static/silent-failure.exe");
    const std::string signed_size = file_size(signed_copy(L"signed.exe"));
    const std::string signed_sha256 = file_sha256(signed_copy(L"signed.exe"));
    const std::string short_pin = pinned_manifest(failure_url, signed_sha256.substr(1));

    enum class Folder { Removed, LeftEmpty };
    const struct {
        const char* name;
        std::wstring served;      // published as the current installer, when set
        std::string manifest;     // a manifest control request, when set
        std::string pinned_body;  // a manifest with a pin, when set
        const wchar_t* installer_exit;
        std::string message;      // after "silent install failed: "
        std::string line_before;  // the log line right before the outcome
        Folder folder;
        bool installer_ran;
    } cases[] = {
        {"unsigned", signed_copy(L"unsigned.exe"), "", "", nullptr, not_signed, rejected + not_signed,
         Folder::Removed, false},
        {"tampered", signed_copy(L"tampered.exe"), "", "", nullptr, tampered, rejected + tampered, Folder::Removed,
         false},
        {"not MZ", files.file(L"not-mz.exe"), "", "", nullptr, not_mz, rejected + not_mz, Folder::Removed, false},
        {"installer exit 2", signed_copy(L"signed.exe"), "", "", L"2", "The installer exited with an error (code 2).",
         "installer exited with exit code: 2", Folder::Removed, true},
        {"installer crash", signed_copy(L"signed.exe"), "", "", L"0xC0000005",
         "The installer exited with an error (code -1073741819).", "installer exited with exit code: 0xc0000005",
         Folder::Removed, true},
        {"update server failure", L"", "/_control/manifest?body=down&status=503", "", nullptr, unavailable,
         "manifest " + std::string(VERSION_ENDPOINT) + " -> 503 Service Unavailable", Folder::LeftEmpty, false},
        {"missing installer", L"", "/_control/manifest?url=" + server_.url("/static/silent-missing.exe"), "",
         nullptr, "Download failed: server returned 404 Not Found.", "range probe -> 404 Not Found", Folder::Removed,
         false},
        // The pin is checked before the signature: an unsigned file that is not
        // the pinned one fails on its checksum, and no signature check is logged.
        {"pin of another installer", signed_copy(L"unsigned.exe"), "", pinned_manifest(failure_url, signed_sha256),
         nullptr, checksum, rejected + checksum, Folder::Removed, false},
        // Someone who controls the download host serves a validly signed
        // program of another publisher, or the publisher's own under a
        // revoked certificate.
        {"another publisher", signed_copy(L"foreign.exe"), "", "", nullptr, foreign, rejected + foreign,
         Folder::Removed, false},
        {"revoked certificate", signed_copy(L"revoked.exe"), "", "", nullptr, revoked, rejected + revoked,
         Folder::Removed, false},
        // The manifest says what the download must be: its size is checked on
        // the probe, before a byte is written; its version after the signature.
        {"size other than announced", signed_copy(L"signed.exe"), "",
         manifest_with(failure_url, ",\"size\":" + std::to_string(std::stoull(signed_size) + 1)), nullptr,
         "Download failed: the server's file is " + signed_size + " bytes, the update server announced " +
             std::to_string(std::stoull(signed_size) + 1),
         "range probe -> 206 Partial Content", Folder::Removed, false},
        {"version other than announced", signed_copy(L"signed.exe"), "",
         manifest_with(failure_url, R"(,"version":"1.2.4")"), nullptr, other_version, rejected + other_version,
         Folder::Removed, false},
        {"pin of 63 digits", signed_copy(L"signed.exe"), "", short_pin, nullptr,
         "The update server returned an unexpected response: invalid value: string \"" + signed_sha256.substr(1) +
             "\", expected 64 hexadecimal digits at line 1 column " + std::to_string(short_pin.size() - 3),
         "manifest " + std::string(VERSION_ENDPOINT) + " -> 200 OK", Folder::LeftEmpty, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_server::reset(server_);
        Machine machine;
        if (!c.served.empty())
            publish(c.served, "silent-failure.exe");
        if (!c.manifest.empty())
            test_server::control(server_, c.manifest);
        if (!c.pinned_body.empty())
            test_server::set_manifest_body(server_, c.pinned_body);
        ScopedEnvironment installer_exit({{L"CORVANE_TEST_INSTALLER_EXIT",
                                           c.installer_exit ? std::optional<std::wstring>(c.installer_exit)
                                                            : std::nullopt}});
        forget_revocation_answers();

        const SetupRun run = run_setup(machine, product_exe(), {L"/S"});
        EXPECT_EQ(run.exit_code, 1u);
        ASSERT_GE(run.log.size(), 2u);
        EXPECT_EQ(run.log.back(), "silent install failed: " + c.message) << join(run.log);
        EXPECT_EQ(run.log[run.log.size() - 2], c.line_before) << join(run.log);
        // Silent mode reports the outcome itself: the failure is not recorded as a phase.
        for (const std::string& line : run.log) {
            EXPECT_FALSE(line.starts_with("FAILED: ") || line == "phase -> Failed") << line;
        }
        // One verification, one outcome line, whichever check refused the file.
        EXPECT_LE(std::count_if(run.log.begin(), run.log.end(),
                                [](const std::string& line) {
                                    return line.starts_with("verify: rejected") ||
                                           line.starts_with("verify: signed installer");
                                }),
                  1)
            << join(run.log);

        EXPECT_EQ(file_exists(machine.installer_record), c.installer_ran);
        EXPECT_FALSE(file_exists(machine.product()));
        EXPECT_EQ(uninstall_value(L"DisplayName"), std::nullopt);
        const std::optional<std::vector<std::wstring>> work_dir = folder_entries(machine.work_dir(run.pid));
        if (c.folder == Folder::Removed)
            EXPECT_EQ(work_dir, std::nullopt);
        else
            EXPECT_EQ(work_dir, std::vector<std::wstring>{});
    }
}

// A base folder that is a link to another folder ends the run before
// anything is made inside it: the folder it leads to stays empty.
TEST_F(SilentInstall, LinkedBaseFolderEndsTheRunAndNothingIsMadeThroughIt)
{
    Machine machine;
    ScratchDir elsewhere;
    make_link(elsewhere.path(), machine.work_base());
    const SetupRun run = run_setup(machine, product_exe(), {L"/S"});
    EXPECT_EQ(run.exit_code, 1u);
    ASSERT_FALSE(run.log.empty());
    EXPECT_TRUE(run.log.back().starts_with("silent install failed: Could not create a temporary folder: ") &&
                run.log.back().ends_with(" is a link to another folder"))
        << join(run.log);
    EXPECT_EQ(folder_entries(elsewhere.path()), std::vector<std::wstring>{});
}

// The installer address a manifest names is outside text: its line breaks,
// a forged time stamp and a terminal escape stay in one entry, written out.
TEST_F(SilentInstall, ManifestAddressCannotForgeALogEntry)
{
    Machine machine;
    const std::string forged =
        "https://localhost:9/x.exe\r\n[2025-01-01 00:00:00.000] verify: signed installer, Authenticode valid\x1b[2J";
    std::string query;
    for (const unsigned char c : forged) {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        query += std::isalnum(c) ? std::string(1, char(c)) : escaped;
    }
    test_server::control(server_, "/_control/manifest?url=" + query);
    const SetupRun run = run_setup(machine, product_exe(), {L"/S"});
    EXPECT_EQ(run.exit_code, 1u);

    const std::string log = read_file(machine.log_path());
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_EQ(log.find("\r\n[2025-01-01 "), std::string::npos) << "a forged entry: " << log;
    EXPECT_NE(log.find("] installer url: https://localhost:9/x.exe\\r\\n[2025-01-01 00:00:00.000] verify: "
                       "signed installer, Authenticode valid\\x1b[2J\r\n"),
              std::string::npos)
        << log;
}

// DLLs the setup, its toolkit and Windows load by name that the loader does
// not know by heart: a file named like one of them beside the setup (in a
// download folder, where a web page can drop it) must never be loaded.
const wchar_t* const PLANTABLE_DLLS[] = {
    L"dwmapi.dll",  L"dxgi.dll",     L"d3d12.dll",   L"d3dcompiler_47.dll", L"winhttp.dll",   L"wintrust.dll",
    L"crypt32.dll", L"opengl32.dll", L"uxtheme.dll", L"version.dll",        L"dinput8.dll",   L"xinput1_4.dll",
    L"shcore.dll",  L"comctl32.dll", L"winmm.dll",   L"dbghelp.dll",        L"secur32.dll",   L"bcrypt.dll",
    L"oleacc.dll"};

// The current folder of this process (which children inherit) for a while.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::wstring& folder)
    {
        GetCurrentDirectoryW(MAX_PATH, previous_);
        if (!SetCurrentDirectoryW(folder.c_str()))
            throw std::runtime_error("cannot change to " + narrow_text(folder));
    }
    ~CurrentFolder() { SetCurrentDirectoryW(previous_); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    wchar_t previous_[MAX_PATH] = L"";
};

TEST_F(SilentInstall, NoDllPlantedBesideTheSetupIsLoaded)
{
    Machine machine;
    publish(signed_copy(L"signed.exe"), "planted-signed.exe");
    const std::wstring downloads = machine.dir.file(L"Downloads\\");
    ASSERT_TRUE(CreateDirectoryW(downloads.c_str(), nullptr));
    const std::wstring setup = downloads + L"CorvaneOnlineSetup.exe";
    ASSERT_TRUE(CopyFileW(product_exe().c_str(), setup.c_str(), FALSE));
    for (const wchar_t* dll : PLANTABLE_DLLS)
        ASSERT_TRUE(CopyFileW((module_dir() + L"planted_marker.dll").c_str(), (downloads + dll).c_str(), FALSE));
    const auto loaded_markers = [&] {
        std::vector<std::string> loaded;
        for (const wchar_t* dll : PLANTABLE_DLLS)
            if (file_exists(downloads + dll + L".loaded"))
                loaded.push_back(narrow_text(dll));
        return loaded;
    };
    // Started from the download folder, as a double click there does.
    CurrentFolder in_downloads(downloads);

    const SetupRun silent = run_setup(machine, setup, {L"/S"});
    EXPECT_EQ(silent.exit_code, 0u);
    EXPECT_EQ(loaded_markers(), std::vector<std::string>{}) << "planted DLLs loaded by a silent run";

    // A windowed run on OpenGL (the first rung) ends by itself; on the way
    // a screen reader asks for its window's accessible object (oleacc).
    {
        ComClient com;
        ChildProcess windowed(setup, {});
        const HWND window = wait_for_setup_window(windowed.pid(), RUN_TIMEOUT_MS);
        ASSERT_NE(window, nullptr);
        const ComPtr<IAccessible> object = client_object(window);
        ASSERT_TRUE(object);
        EXPECT_EQ(read_node(object.Get(), CHILDID_SELF).role, ROLE_SYSTEM_DIALOG) << "the setup's own object";
        EXPECT_EQ(windowed.wait(RUN_TIMEOUT_MS), 0u);
    }
    const std::vector<std::string> log = log_texts(machine.log_path());
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& e) { return e.starts_with("opengl: "); }))
        << read_file(machine.log_path());
    EXPECT_EQ(loaded_markers(), std::vector<std::string>{}) << "planted DLLs loaded by a windowed run";

    // One on Direct3D 12 loads its DLLs; under Wine its probe frame comes
    // back blank and the run ends with the display failure box.
    ChildProcess d3d12(setup, {L"renderer=d3d12"});
    const HWND box = wait_for_message_box(d3d12.pid(), RUN_TIMEOUT_MS);
    ASSERT_NE(box, nullptr) << read_file(machine.log_path());
    dismiss_message_box(box);
    EXPECT_EQ(d3d12.wait(RUN_TIMEOUT_MS), 0u);
    const std::vector<std::string> d3d12_log = log_texts(machine.log_path());
    EXPECT_TRUE(std::find(d3d12_log.begin(), d3d12_log.end(),
                          "renderer gpu/D3D12 failed: " + std::string(BLANK_PROBE_FRAME)) != d3d12_log.end())
        << read_file(machine.log_path());
    EXPECT_EQ(loaded_markers(), std::vector<std::string>{}) << "planted DLLs loaded by a Direct3D 12 run";
}

// An older installer must not replace a newer install (a stale cache or a
// hostile mirror serving an old, validly signed release) unless the person
// running the setup asks for it; a first install needs no version. The test
// installers are 1.2.3 (unversioned.exe has no version resource); whatever
// runs registers 1.2.3.
TEST_F(SilentInstall, NoOlderInstallerOverANewerInstall)
{
    const std::string older =
        "The downloaded installer is older than the installed Corvane (1.2.3.0 < 99.0.0). It was not run.";
    const std::string unreadable =
        "The downloaded installer did not pass verification: its version cannot be read. It was not run. "
        "Please try again later.";
    const struct {
        const char* name;
        const wchar_t* installer;
        std::optional<std::wstring> installed;  // the installed copy's DisplayVersion
        std::vector<std::wstring> args;
        std::string version_line;
        std::string failure;  // empty: it installs
    } cases[] = {
        {"older over newer", L"signed.exe", L"99.0.0", {L"/S"}, "installer 1.2.3.0, installed 99.0.0", older},
        {"older over newer, asked for", L"signed.exe", L"99.0.0", {L"/S", L"--allow-downgrade"},
         "installer 1.2.3.0, installed 99.0.0", ""},
        {"the same version again", L"signed.exe", L"1.2.3", {L"/S"}, "installer 1.2.3.0, installed 1.2.3", ""},
        {"newer over older, compared part by part", L"signed.exe", L"1.1.10", {L"/S"},
         "installer 1.2.3.0, installed 1.1.10", ""},
        {"no version over an install", L"unversioned.exe", L"1.0", {L"/S", L"--allow-downgrade"},
         "installer unknown, installed 1.0", unreadable},
        {"no version on a first install", L"unversioned.exe", std::nullopt, {L"/S"},
         "installer unknown, installed none", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_server::reset(server_);
        Machine machine;
        if (c.installed)
            machine.install_version(*c.installed);
        publish(signed_copy(c.installer), "silent-version.exe");

        const SetupRun run = run_setup(machine, product_exe(), c.args);
        EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "version: " + c.version_line), 1) << join(run.log);
        if (c.failure.empty()) {
            EXPECT_EQ(run.exit_code, 0u);
            EXPECT_EQ(uninstall_value(L"DisplayVersion"), L"1.2.3");
            continue;
        }
        EXPECT_EQ(run.exit_code, 1u);
        ASSERT_FALSE(run.log.empty());
        EXPECT_EQ(run.log.back(), "silent install failed: " + c.failure);
        EXPECT_FALSE(file_exists(machine.installer_record)) << "the installer ran";
        EXPECT_EQ(uninstall_value(L"DisplayVersion"), c.installed);
        EXPECT_EQ(folder_entries(machine.work_dir(run.pid)), std::nullopt);
    }
}

// With too little room on the temporary folder's volume the run fails at
// once, before a byte of the installer is written (a full disk used to show
// only when a write failed). The volume is an 8 MiB tmpfs (fixture
// small_volume), the installer 20 MB.
TEST_F(SilentInstall, TooLittleRoomOnDiskFailsBeforeTheDownload)
{
    const std::wstring volume = CORVANE_SMALL_VOLUME_DIR;
    if (const std::string why = read_file(volume + L".unavailable"); !why.empty())
        GTEST_SKIP() << why;
    Machine machine(volume + L"\\Temp\\");
    const std::wstring large = signed_copy(L"signed-large.exe");
    publish(large, "silent-large.exe");

    const SetupRun run = run_setup(machine, product_exe(), {L"/S"});
    wchar_t root[MAX_PATH];
    ULARGE_INTEGER free_bytes{};
    ASSERT_TRUE(GetVolumePathNameW(machine.temp.c_str(), root, MAX_PATH));
    ASSERT_TRUE(GetDiskFreeSpaceExW(machine.temp.c_str(), &free_bytes, nullptr, nullptr));
    const uint64_t size = std::stoull(file_size(large));
    const uint64_t mb = 1 << 20;
    EXPECT_EQ(run.exit_code, 1u);
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.back(), "silent install failed: Not enough disk space: the installer needs " +
                                  std::to_string((size + mb - 1) / mb) + " MB on " + narrow_text(root) + ", " +
                                  std::to_string(free_bytes.QuadPart / mb) + " MB are free.");
    // The probe and nothing after it.
    const std::string requests = test_server::recorded_requests(server_);
    const std::vector<std::string> lines = split_lines(requests);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("GET /static/silent-large.exe "); }),
              1)
        << requests;
    EXPECT_EQ(folder_entries(machine.work_dir(run.pid)), std::nullopt);
}

// Setups started while one runs: a silent one waits for it (here one that
// may wait a second gives up), a windowed one leaves at once; none of them
// truncates its log or installs beside it. When the running one is killed,
// the waiting one takes over and installs: one install, one whole log.
TEST_F(SilentInstall, OneSetupAtATime)
{
    Machine machine;
    publish(signed_copy(L"signed.exe"), "silent-guard.exe");
    const std::wstring gate = machine.dir.file(L"hold-before-install");
    write_file(gate, "hold");
    std::unique_ptr<ChildProcess> first;
    {
        ScopedEnvironment hold({{L"CORVANE_TEST_HOLD_BEFORE_INSTALL", gate}});
        first = std::make_unique<ChildProcess>(product_exe(), std::vector<std::wstring>{L"/S"});
    }
    wait_until_held_before_install(machine);

    DWORD impatient_pid = 0;
    {
        ScopedEnvironment short_wait({{L"CORVANE_TEST_SETUP_GUARD_WAIT_MS", L"1000"}});
        ChildProcess impatient(product_exe(), {L"/S"});
        impatient_pid = impatient.pid();
        EXPECT_EQ(impatient.wait(RUN_TIMEOUT_MS), 1u);
    }
    ChildProcess windowed(product_exe(), {});
    EXPECT_EQ(windowed.wait(RUN_TIMEOUT_MS), 0u);
    // A setup that an installer of ours starts is no second setup: it runs at once.
    DWORD nested_pid = 0;
    {
        ScopedEnvironment nested({{L"CORVANE_SETUP_SESSION", std::to_wstring(first->pid())}});
        ChildProcess inner(product_exe(), {L"--benchmark", machine.dir.file(L"report.txt"), L"--url",
                                           widen_text(server_.url("/static/silent-guard.exe"))});
        nested_pid = inner.pid();
        EXPECT_EQ(inner.wait(RUN_TIMEOUT_MS), 0u);
    }
    ChildProcess patient(product_exe(), {L"/S"});
    const std::string patient_waits = "setup pid " + std::to_string(patient.pid()) +
                                      ": another Corvane setup is running; waiting up to 600 s for it to end";
    for (int waited = 0; waited < 3000 && !holds_in_order(log_texts(machine.log_path()), {patient_waits}); ++waited)
        Sleep(20);
    TerminateProcess(first->handle(), 1);
    EXPECT_EQ(patient.wait(RUN_TIMEOUT_MS), 0u);

    const std::vector<std::string> log = log_texts(machine.log_path());
    const std::string impatient = "setup pid " + std::to_string(impatient_pid) + ": ";
    const auto banner = [](DWORD pid) { return "Corvane Setup 1.1.109 starting (pid " + std::to_string(pid) + ")"; };
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), banner(first->pid())) << "the log was started afresh by a later setup";
    EXPECT_TRUE(holds_in_order(log, {banner(first->pid()), "test hook: holding before the installer starts",
                                     impatient + "another Corvane setup is running; waiting up to 1 s for it to end",
                                     impatient + "Another Corvane setup is running.",
                                     "Corvane Setup 1.1.109 starting (pid " + std::to_string(nested_pid) +
                                         ", nested under pid " + std::to_string(first->pid()) + ")",
                                     patient_waits,
                                     banner(patient.pid()),
                                     "setup guard: the previous setup ended without releasing it; taken over",
                                     "swept 1 stale work directory", "installer exited with exit code: 0",
                                     "silent install finished"}))
        << join(log);
    for (const std::string& entry : log) {
        EXPECT_EQ(entry.find("pid " + std::to_string(windowed.pid())), std::string::npos) << entry;
        EXPECT_FALSE(entry.starts_with(banner(impatient_pid)));
    }
    // Only the last setup's installer ran.
    EXPECT_EQ(read_file(machine.installer_record),
              "command line=\"" + machine.installer(patient.pid()) + "\" /S\r\nsession=" +
                  std::to_string(patient.pid()) + "\r\n");
}

TEST_F(SilentInstall, FolderLeftByAFailedRunIsSweptByTheNextRun)
{
    Machine machine;
    test_server::control(server_, "/_control/manifest?body=down&status=503");
    const SetupRun failed = run_setup(machine, product_exe(), {L"/S"});
    ASSERT_EQ(failed.exit_code, 1u);
    ASSERT_TRUE(file_exists(machine.work_dir(failed.pid)));

    test_server::reset(server_);
    publish(signed_copy(L"signed.exe"), "silent-signed.exe");
    const SetupRun next = run_setup(machine, product_exe(), {L"/S"});
    EXPECT_EQ(next.exit_code, 0u);
    ASSERT_GE(next.log.size(), 3u);
    EXPECT_EQ(next.log[1], "swept 1 stale work directory");
    EXPECT_EQ(next.log[2], "work dir: " + narrow_text(machine.work_dir(next.pid)));
    EXPECT_EQ(next.log.back(), "silent install finished");
    EXPECT_EQ(folder_entries(machine.work_base()), std::vector<std::wstring>{});
}

}  // namespace
}  // namespace corvane::testing
