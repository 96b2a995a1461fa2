#include <gtest/gtest.h>

#include "pipeline/installed_app.h"
#include "pipeline/installer_run.h"
#include "platform/system.h"
#include "support.h"

namespace corvane::testing {
namespace {

constexpr uint32_t SETUP_PID = 4242;
const std::wstring UNINSTALL_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvaneTest.Installer";

// The test installer copied into a work folder whose path has a blank, as
// "CorvaneSetup.exe", steered to install into a folder of the test's own.
struct InstallerRun {
    ScratchDir dir;
    std::wstring installer = dir.file(L"work dir\\CorvaneSetup.exe");
    std::wstring install_dir = dir.file(L"Programs\\Corvane");
    std::wstring record = dir.file(L"installer-record.txt");
    TemporaryRegistryKey uninstall_entry{HKEY_CURRENT_USER, UNINSTALL_KEY};
    ScopedEnvironment steering{{L"CORVANE_TEST_INSTALL_DIR", install_dir},
                               {L"CORVANE_TEST_INSTALLER_RECORD", record},
                               {L"CORVANE_TEST_UNINSTALL_KEY", L"CorvaneTest.Installer"},
                               {L"CORVANE_TEST_INSTALLER_EXIT", std::nullopt}};

    InstallerRun()
    {
        CreateDirectoryW(dir.file(L"work dir").c_str(), nullptr);
        if (!CopyFileW((fixtures_dir() + L"product_installer.exe").c_str(), installer.c_str(), FALSE))
            throw std::runtime_error("cannot copy the test installer");
    }

    std::string expected_record(const std::string& session) const
    {
        return "command line=\"" + narrow_text(installer) + "\" /S\r\nsession=" + session + "\r\n";
    }
};

TEST(InstallerRun, ExitCodesAndTheMarkerTheInstallerSaw)
{
    const struct {
        const wchar_t* exit;
        std::optional<std::wstring> own_marker;  // this process's CORVANE_SETUP_SESSION
        int32_t code;
        const char* status;
    } cases[] = {
        {L"0", std::nullopt, 0, "exit code: 0"},
        {L"2", std::nullopt, 2, "exit code: 2"},
        {L"0xC0000005", std::nullopt, -1073741819, "exit code: 0xc0000005"},
        // A nested setup holds its parent's id; its installer gets its own.
        {L"0", L"999", 0, "exit code: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow_text(c.exit) + " / " + narrow_text(c.own_marker.value_or(L"no marker")));
        InstallerRun run;
        ScopedEnvironment exit_code({{L"CORVANE_TEST_INSTALLER_EXIT", c.exit},
                                     {L"CORVANE_SETUP_SESSION", c.own_marker}});

        const Result<int32_t> exited = run_installer(Path(run.installer), SETUP_PID);
        ASSERT_TRUE(exited.ok()) << exited.message();
        EXPECT_EQ(exited.value(), c.code);
        EXPECT_EQ(installer_exit_status(exited.value()), c.status);
        EXPECT_EQ(read_file(run.record), run.expected_record(std::to_string(SETUP_PID)));
        EXPECT_EQ(get_variable(L"CORVANE_SETUP_SESSION"), c.own_marker) << "our own environment stays as it was";
        EXPECT_EQ(file_exists(run.install_dir + L"\\Corvane.exe"), c.code == 0);
    }
}

TEST(InstallerRun, StartFailureIsTheSystemsDescription)
{
    ScratchDir dir;
    write_file(dir.file(L"CorvaneSetup.exe"), "MZ but no program");
    const struct {
        std::wstring installer;
        DWORD error;
    } cases[] = {
        {dir.file(L"missing\\CorvaneSetup.exe"), ERROR_PATH_NOT_FOUND},
        {dir.file(L"CorvaneSetup.exe"), ERROR_BAD_EXE_FORMAT},
    };
    for (const auto& c : cases) {
        const Result<int32_t> exited = run_installer(Path(c.installer), SETUP_PID);
        ASSERT_FALSE(exited.ok()) << narrow_text(c.installer);
        EXPECT_EQ(exited.message(), platform::describe_os_error(c.error));
    }
}

TEST(InstallerRun, InstallerWritesToOurStandardOutput)
{
    InstallerRun run;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const std::wstring output = run.dir.file(L"stdout.txt");
    UniqueHandle file(CreateFileW(output.c_str(), GENERIC_WRITE, SHARE_ALL, &inheritable, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid());
    const HANDLE previous = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file.get());
    const Result<int32_t> exited = run_installer(Path(run.installer), SETUP_PID);
    SetStdHandle(STD_OUTPUT_HANDLE, previous);
    file.reset();

    ASSERT_TRUE(exited.ok()) << exited.message();
    EXPECT_EQ(read_file(output), "test installer ran\r\n");
}

// What the started product wrote next to itself, once it has written it all.
std::string launch_record(const std::wstring& app_folder)
{
    const ULONGLONG deadline = GetTickCount64() + 20000;
    std::string record;
    while (!(record = read_file(app_folder + L"launched.txt")).ends_with("end\r\n") && GetTickCount64() < deadline)
        Sleep(50);
    return record;
}

TEST(InstallerRun, InstalledProductIsFoundAndStartedInItsFolder)
{
    InstallerRun run;
    ScopedEnvironment top_level({{L"CORVANE_SETUP_SESSION", std::nullopt}});
    EXPECT_EQ(find_installed_app(), std::nullopt) << "first install";

    const Result<int32_t> exited = run_installer(Path(run.installer), SETUP_PID);
    ASSERT_TRUE(exited.ok()) << exited.message();
    ASSERT_EQ(exited.value(), 0);

    const std::optional<InstalledApp> app = find_installed_app();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(narrow_text(app->executable.native()), narrow_text(run.install_dir + L"\\Corvane.exe"));
    EXPECT_EQ(app->display_version, "1.2.3");

    const Status launched = launch_app(app->executable);
    ASSERT_TRUE(launched.ok()) << launched.message();
    // The marker was the installer's alone: the product sees the setup's own environment.
    EXPECT_EQ(launch_record(run.install_dir + L"\\"), "cwd=" + narrow_text(run.install_dir) + "\r\nsession=<unset>\r\nend\r\n");
}

TEST(LaunchApp, RunsInTheFolderThatHoldsTheProgram)
{
    // A program at the root of a drive runs in the root, not in the folder
    // current on that drive (here the setup's own, C:\windows).
    const std::wstring root = L"C:\\";
    const std::wstring app = root + L"CorvaneLaunchTest.exe";
    DeleteFileW((root + L"launched.txt").c_str());
    ASSERT_TRUE(CopyFileW((fixtures_dir() + L"Corvane.exe").c_str(), app.c_str(), FALSE));

    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\windows"));
    const Status launched = launch_app(Path(app));
    SetCurrentDirectoryW(previous);
    ASSERT_TRUE(launched.ok()) << launched.message();
    EXPECT_TRUE(launch_record(root).starts_with("cwd=C:\\\r\n")) << read_file(root + L"launched.txt");
    DeleteFileW(app.c_str());
    DeleteFileW((root + L"launched.txt").c_str());
}

TEST(LaunchApp, FailureIsTheSystemsDescription)
{
    ScratchDir dir;
    const Status launched = launch_app(Path(dir.file(L"Corvane.exe")));
    ASSERT_FALSE(launched.ok());
    EXPECT_EQ(launched.message(), platform::describe_os_error(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace corvane::testing
