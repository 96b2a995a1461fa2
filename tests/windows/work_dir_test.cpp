/*
 * Runs the work folder functions against a real scratch temporary folder and checks what remains
 * on disk, what is logged and what a failure says. A test first builds a ScratchTemp, which
 * decides where prepare_work_dir puts its folders, and lays out any leftovers below
 * CorvaneOnlineSetup. It then calls prepare_work_dir, which both creates the folder for the given
 * process id and sweeps its neighbours. Link targets live in a second scratch folder, so a
 * deletion that followed the link would show there.
 */
#include <gtest/gtest.h>

#include "pipeline/work_dir.h"
#include "platform/system.h"
#include "support.h"

namespace corvane::testing {
namespace {

// Windows process ids are multiples of 4: no process ever has these.
constexpr uint32_t STALE_PID = 1001;
constexpr uint32_t OTHER_STALE_PID = 1003;
// Passed in as an argument, so the real process id plays no part. Two tests spell it out as
// "CorvaneOnlineSetup\\4242" and must change with it.
constexpr uint32_t OUR_PID = 4242;

std::wstring folder_of(const ScratchTemp& temp, uint32_t pid)
{
    return temp.dir.file(L"CorvaneOnlineSetup\\" + std::to_wstring(pid));
}

// Makes one level only, so parents come first. The ASSERT leaves just this helper: the test is
// marked failed but runs on.
void make_folder(const std::wstring& path)
{
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << narrow_text(path);
}

// Windows refuses to delete a read-only file, so a removal that does not clear the attribute first
// leaves it behind. The attribute is set last because it would also block the write.
void make_read_only_file(const std::wstring& path)
{
    write_file(path, "leftover");
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
}

// Filters by prefix, so other log lines, such as the one about a discarded partial download, do
// not count as a sweep.
std::vector<std::string> swept_lines(const ScratchTemp& temp)
{
    std::vector<std::string> lines;
    for (const std::string& text : log_texts(temp.log_path())) {
        if (text.starts_with("swept "))
            lines.push_back(text);
    }
    return lines;
}

TEST(WorkDir, FirstRunCreatesTheBaseFolderAndSweepsNothing)
{
    ScratchTemp temp;
    const Result<Path> work_dir = prepare_work_dir(OUR_PID);
    ASSERT_TRUE(work_dir.ok()) << work_dir.message();
    EXPECT_EQ(work_dir.value().native(), folder_of(temp, OUR_PID));
    EXPECT_TRUE(GetFileAttributesW(folder_of(temp, OUR_PID).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    // With nothing to sweep, not even an empty log file may appear.
    EXPECT_FALSE(file_exists(temp.log_path())) << read_file(temp.log_path());

    // The same process preparing again finds its folder in place.
    const Result<Path> again = prepare_work_dir(OUR_PID);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_TRUE(swept_lines(temp).empty());
}

TEST(WorkDir, SecondSetupSweepsTheFirstOnesLeftover)
{
    ScratchTemp temp;
    ASSERT_TRUE(prepare_work_dir(STALE_PID).ok());
    // Makes the stale folder non-empty, so that removing the bare directory would not be enough.
    write_file(folder_of(temp, STALE_PID) + L"\\CorvaneSetup.exe", "MZ partial download");

    ASSERT_TRUE(prepare_work_dir(OUR_PID).ok());
    EXPECT_FALSE(file_exists(folder_of(temp, STALE_PID)));
    EXPECT_EQ(swept_lines(temp), std::vector<std::string>{"swept 1 stale work directory"});
}

TEST(WorkDir, SweepTakesStaleTreesAndLeavesFilesAndLiveSetups)
{
    ScratchTemp temp;
    const std::wstring base = temp.dir.file(L"CorvaneOnlineSetup\\");
    make_folder(base);
    make_folder(base + std::to_wstring(STALE_PID));
    make_folder(base + std::to_wstring(STALE_PID) + L"\\nested");
    make_read_only_file(base + std::to_wstring(STALE_PID) + L"\\nested\\CorvaneSetup.exe");
    // A folder whose name is no process id counts as stale too.
    make_folder(base + L"not-a-pid");
    write_file(base + L"notes.txt", "a plain file is not a work folder");
    // A folder named after a running process: another setup still at work.
    const std::wstring live = base + std::to_wstring(GetCurrentProcessId());
    make_folder(live);

    ASSERT_TRUE(prepare_work_dir(OUR_PID).ok());
    EXPECT_FALSE(file_exists(base + std::to_wstring(STALE_PID)));
    EXPECT_FALSE(file_exists(base + L"not-a-pid"));
    EXPECT_TRUE(file_exists(base + L"notes.txt"));
    EXPECT_TRUE(file_exists(live));
    EXPECT_TRUE(file_exists(folder_of(temp, OUR_PID)));
    // Two, for 1001 and not-a-pid: the nested folder is not counted separately, and the plain file
    // and the live folder are not counted at all.
    EXPECT_EQ(swept_lines(temp), std::vector<std::string>{"swept 2 stale work directories"});
}

TEST(WorkDir, CreationFailsWhenAFileHoldsTheName)
{
    const std::string failure =
        "Could not create a temporary folder: " + platform::describe_os_error(ERROR_ALREADY_EXISTS);
    for (const wchar_t* file : {L"CorvaneOnlineSetup", L"CorvaneOnlineSetup\\4242"}) {
        SCOPED_TRACE(narrow_text(file));
        ScratchTemp temp;
        // The second name needs a real base folder to sit in. For the first, the base must stay
        // absent so that the file can take its name.
        if (std::wstring_view(file).find(L'\\') != std::wstring_view::npos)
            make_folder(temp.dir.file(L"CorvaneOnlineSetup"));
        write_file(temp.dir.file(file), "in the way");

        const Result<Path> work_dir = prepare_work_dir(OUR_PID);
        ASSERT_FALSE(work_dir.ok());
        EXPECT_EQ(work_dir.message(), failure);
        EXPECT_FALSE(file_exists(temp.log_path()));
    }
}

// A base folder (or a work folder) that is a link to another folder is
// refused: the sweep would otherwise delete that folder's subfolders.
TEST(WorkDir, ALinkedBaseOrWorkFolderIsRefusedAndNothingIsSwept)
{
    for (const wchar_t* linked : {L"CorvaneOnlineSetup", L"CorvaneOnlineSetup\\4242"}) {
        SCOPED_TRACE(narrow_text(linked));
        ScratchTemp temp;
        ScratchDir elsewhere;
        // Both subfolders look like sweepable leftovers, one a dead process id and one no number
        // at all, so a sweep through the link would take them.
        make_folder(elsewhere.file(L"1001"));
        write_file(elsewhere.file(L"1001\\precious.txt"), "not the setup's");
        make_folder(elsewhere.file(L"photos"));
        if (std::wstring_view(linked).find(L'\\') != std::wstring_view::npos)
            make_folder(temp.dir.file(L"CorvaneOnlineSetup"));
        make_link(elsewhere.path(), temp.dir.file(linked));

        const Result<Path> work_dir = prepare_work_dir(OUR_PID);
        // The streamed text is evaluated only when the assertion fails, that is when there is a
        // value to show.
        ASSERT_FALSE(work_dir.ok()) << display_path(work_dir.value());
        EXPECT_TRUE(work_dir.message().starts_with("Could not create a temporary folder: ")) << work_dir.message();
        EXPECT_NE(work_dir.message().find(" is a link to another folder"), std::string::npos) << work_dir.message();
        EXPECT_TRUE(file_exists(elsewhere.file(L"1001\\precious.txt")));
        EXPECT_TRUE(file_exists(elsewhere.file(L"photos")));
        EXPECT_TRUE(swept_lines(temp).empty());
        // Nothing was made through the link either.
        EXPECT_FALSE(file_exists(elsewhere.file(std::to_wstring(OUR_PID))));
    }
}

// Inside a stale work folder, a file that is a link (which Wine shows as a
// plain file) is not deleted: deleting it would delete what it points at.
TEST(WorkDir, SweepLeavesWhatALinkedFilePointsAt)
{
    ScratchTemp temp;
    ScratchDir elsewhere;
    write_file(elsewhere.file(L"precious.txt"), "not the setup's");
    const std::wstring stale = temp.dir.file(L"CorvaneOnlineSetup\\") + std::to_wstring(STALE_PID);
    make_folder(temp.dir.file(L"CorvaneOnlineSetup"));
    make_folder(stale);
    make_link(elsewhere.file(L"precious.txt"), stale + L"\\CorvaneSetup.exe");

    ASSERT_TRUE(prepare_work_dir(OUR_PID).ok());
    // Only the link's target is checked; whether the stale folder itself goes is left open.
    EXPECT_EQ(read_file(elsewhere.file(L"precious.txt")), "not the setup's");
}

// The partial download is not a stale work folder: the sweep keeps it until
// nothing was written to it for seven days.
TEST(WorkDir, TheSweepKeepsThePartialDownloadForSevenDays)
{
    // One day to either side of the limit, so the time the test itself takes cannot tip the
    // result.
    for (const int days : {6, 8}) {
        SCOPED_TRACE(days);
        ScratchTemp temp;
        const std::wstring partial = temp.dir.file(L"CorvaneOnlineSetup\\partial");
        make_folder(temp.dir.file(L"CorvaneOnlineSetup"));
        make_folder(partial);
        for (const wchar_t* name : {L"\\download.part", L"\\download.state"}) {
            write_file(partial + name, "written days ago");
            // FILE_WRITE_ATTRIBUTES is all SetFileTime needs, and the handle closes at the end of
            // each round, before the sweep runs.
            const UniqueHandle file(CreateFileW((partial + name).c_str(), FILE_WRITE_ATTRIBUTES, SHARE_ALL, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            // A FILETIME is two 32-bit halves; joining them lets the subtraction borrow from the
            // high one.
            ULARGE_INTEGER then{{now.dwLowDateTime, now.dwHighDateTime}};
            // The cast comes first so that the whole product is 64-bit: 6 days are
            // 5,184,000,000,000 steps, far beyond 32 bits.
            then.QuadPart -= uint64_t(days) * 24 * 3600 * 10000000;  // in 100 ns steps
            const FILETIME written{then.LowPart, then.HighPart};
            ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &written));
        }

        ASSERT_TRUE(prepare_work_dir(OUR_PID).ok());
        const std::vector<std::string> log = log_texts(temp.log_path());
        const bool expired = days > 7;
        EXPECT_EQ(file_exists(partial), !expired);
        // Compares the whole log, so an expired download must not also be reported as a swept work
        // directory.
        EXPECT_EQ(log, expired ? std::vector<std::string>{"partial download discarded: nothing was written to it for 7 "
                                                          "days"}
                               : std::vector<std::string>{});
    }
}

// A partial download folder that is a link is refused: the download, and its
// removal, would go to a folder of someone else's choosing.
TEST(WorkDir, ALinkedPartialDownloadFolderIsRefused)
{
    ScratchTemp temp;
    ScratchDir elsewhere;
    write_file(elsewhere.file(L"precious.txt"), "not the setup's");
    // Runs before the link is made because it creates the base folder the link is placed in.
    const Result<Path> work_dir = prepare_work_dir(OUR_PID);
    ASSERT_TRUE(work_dir.ok());
    make_link(elsewhere.path(), temp.dir.file(L"CorvaneOnlineSetup\\partial"));

    const Result<DownloadTarget> partial = prepare_partial_download(work_dir.value());
    ASSERT_FALSE(partial.ok());
    EXPECT_TRUE(partial.message().starts_with("Could not create a temporary folder: ")) << partial.message();
    EXPECT_NE(partial.message().find(" is a link to another folder"), std::string::npos) << partial.message();
    // Another process id gives a second sweep, now with the link in place. It must succeed: a
    // linked partial folder stops the download, not the work folder.
    ASSERT_TRUE(prepare_work_dir(OUR_PID + 4).ok()) << "a sweep";
    EXPECT_EQ(read_file(elsewhere.file(L"precious.txt")), "not the setup's");
}

// No temporary folder (TEMP longer than the system allows) is a failure,
// never the current folder.
TEST(WorkDir, NoTemporaryFolderIsAFailure)
{
    ScratchTemp temp;
    const std::wstring too_long = L"C:\\" + std::wstring(400, L'x');
    // Windows tries these three variables in turn, so all of them must be unusable. Each value is
    // 403 characters long, over the 260 of MAX_PATH.
    ScopedEnvironment environment{{L"TMP", too_long}, {L"TEMP", too_long}, {L"USERPROFILE", too_long}};
    // Checks the setup itself: without an empty temp_dir() the failure below would prove nothing.
    ASSERT_TRUE(platform::temp_dir().empty()) << display_path(platform::temp_dir());
    const Result<Path> work_dir = prepare_work_dir(OUR_PID);
    ASSERT_FALSE(work_dir.ok());
    EXPECT_TRUE(work_dir.message().starts_with("Could not create a temporary folder: ")) << work_dir.message();
}

TEST(WorkDir, RemoveDeletesTheWholeTree)
{
    ScratchTemp temp;
    const Result<Path> work_dir = prepare_work_dir(OUR_PID);
    ASSERT_TRUE(work_dir.ok());
    const std::wstring folder = work_dir.value().native();
    make_read_only_file(folder + L"\\CorvaneSetup.exe");
    make_folder(folder + L"\\unpacked");
    make_read_only_file(folder + L"\\unpacked\\payload.bin");
    // Windows will not remove a read-only directory either, so the attribute has to be cleared on
    // folders as well as files.
    SetFileAttributesW((folder + L"\\unpacked").c_str(), FILE_ATTRIBUTE_READONLY);

    remove_work_dir(work_dir.value());
    EXPECT_FALSE(file_exists(folder));
    remove_work_dir(work_dir.value());  // already gone: nothing happens
    // Only the process's own folder goes; the base folder, which other setups may share, stays.
    EXPECT_TRUE(file_exists(temp.dir.file(L"CorvaneOnlineSetup")));
}

}  // namespace
}  // namespace corvane::testing
