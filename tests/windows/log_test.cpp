/*
 * Checks the setup log by writing to it, reading the file back and matching its lines. Some tests
 * call log_message in this process. Others start the real program as a child, wait for it to exit
 * and only then read what it left. The concurrency test does both, with this same test program as
 * the second writer. In the tests with an old log in place, the CORVANE_SETUP_SESSION variable
 * decides whether the started program replaces that log or appends to it.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "log/setup_log.h"
#include "log_writer.h"
#include "support.h"

namespace corvane::testing {

// Stands outside the unnamed namespace because main.cpp calls it too, in the process started with
// --log-writer.
void write_tagged_log_entries(const std::string& tag, int threads, int entries)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // tag is captured by reference, which holds because the writers are joined before this
        // function returns. t is copied because the loop goes on changing it while the threads
        // run.
        writers.emplace_back([&tag, t, entries] {
            for (int i = 0; i < entries; ++i) {
                log_message("writer " + tag + " t" + std::to_string(t) + " i" + std::to_string(i) + " " +
                            std::string(40 + i % 97, 'x'));
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
}

namespace {

// Group 1 is the text after the stamp. The dot matches no line break, so a stray carriage return
// inside a line fails the match.
const std::regex STAMPED(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] (.*))");
constexpr DWORD RUN_TIMEOUT_MS = 60000;

TEST(SetupLog, ConcurrentWritersInTwoProcessesLoseAndCutNothing)
{
    ScratchTemp temp;
    constexpr int THREADS = 6, ENTRIES = 250;
    // Started before this process's own writers so that the two loads overlap. Four arguments and
    // the program name make the argc of 5 that main.cpp looks for.
    ChildProcess other(module_dir() + L"windows_tests.exe",
                       {L"--log-writer", L"B", std::to_wstring(THREADS), std::to_wstring(ENTRIES)});
    write_tagged_log_entries("A", THREADS, ENTRIES);
    // The file is complete only once the other process has ended, so the wait must come before the
    // read.
    ASSERT_EQ(other.wait(RUN_TIMEOUT_MS), 0u);

    const std::regex entry(R"(writer ([AB]) t(\d+) i(\d+) (x+))");
    std::set<std::string> seen;
    for (const std::string& line : split_lines(read_file(temp.log_path()))) {
        std::smatch stamped, parts;
        ASSERT_TRUE(std::regex_match(line, stamped, STAMPED)) << line;
        const std::string text = stamped[1];
        ASSERT_TRUE(std::regex_match(text, parts, entry)) << line;
        // Catches an entry cut within its x's, which the pattern alone would accept: entry 249
        // must have 40 + 249 % 97 = 95 of them.
        EXPECT_EQ(parts[4].length(), 40 + std::stoi(parts[3]) % 97) << line;
        // The slash keeps keys apart: without it, thread 1 entry 23 and thread 12 entry 3 would
        // both be A123.
        EXPECT_TRUE(seen.insert(parts[1].str() + parts[2].str() + "/" + parts[3].str()).second) << "twice: " << line;
    }
    // Every key was new, so reaching 2 * 6 * 250 = 3000 means that no entry is missing.
    EXPECT_EQ(seen.size(), 2u * THREADS * ENTRIES);
}

TEST(SetupLog, EntryLandsWhileAnotherProgramHoldsTheFileOpen)
{
    ScratchTemp temp;
    log_message("before");
    // Without FILE_SHARE_WRITE here, Windows would refuse anyone else a handle for writing while
    // this one is open.
    UniqueHandle reader(CreateFileW(temp.log_path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader.valid());
    log_message("while held open");
    reader.reset();

    const std::vector<std::string> lines = split_lines(read_file(temp.log_path()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with("] while held open"));
}

// The real program, started as a user would start it. Benchmark mode keeps
// it away from windows and installers.
std::vector<std::wstring> quiet_arguments(const ScratchTemp& temp)
{
    return {L"--benchmark", temp.dir.file(L"report.txt"), L"--url", L"https://localhost:9/none.exe"};
}

TEST(SetupLog, TopLevelStartReplacesAnOldLog)
{
    ScratchTemp temp;
    // No outer session is named, so the program starts as the top-level setup and owns the log.
    ScopedEnvironment top_level({{L"CORVANE_SETUP_SESSION", std::nullopt}});
    write_file(temp.log_path(), "\xEF\xBB\xBF[2020-01-01 00:00:00.000] old entry\r\n");

    ChildProcess setup(product_exe(), quiet_arguments(temp));
    ASSERT_EQ(setup.wait(RUN_TIMEOUT_MS), 0u);

    const std::string log = read_file(temp.log_path());
    ASSERT_TRUE(log.starts_with("\xEF\xBB\xBF[")) << log;
    EXPECT_EQ(log.find("old entry"), std::string::npos);
    // The mark is three bytes long, so a search from offset 3 finds only a second one.
    EXPECT_EQ(log.find("\xEF\xBB\xBF", 3), std::string::npos);
    const std::vector<std::string> lines = split_lines(log.substr(3));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("] Corvane Setup 1.1.109 starting (pid " + std::to_string(setup.pid()) + ")"))
        << lines[0];
    EXPECT_TRUE(lines[1].ends_with("] environment:")) << lines[1];
    for (const std::string& line : lines) {
        // Lines without a bracket continue the entry above them, as the environment listing does,
        // and carry no stamp.
        if (line.starts_with("[")) {
            EXPECT_TRUE(std::regex_match(line, STAMPED)) << line;
        }
    }
}

TEST(SetupLog, NestedStartAppendsWithoutAByteOrderMark)
{
    ScratchTemp temp;
    ScopedEnvironment nested({{L"CORVANE_SETUP_SESSION", L"4242"}});
    const std::string earlier = "\xEF\xBB\xBF[2020-01-01 00:00:00.000] entry of the outer setup\r\n";
    write_file(temp.log_path(), earlier);

    ChildProcess setup(product_exe(), quiet_arguments(temp));
    ASSERT_EQ(setup.wait(RUN_TIMEOUT_MS), 0u);

    const std::string log = read_file(temp.log_path());
    ASSERT_TRUE(log.starts_with(earlier));
    EXPECT_EQ(log.find("\xEF\xBB\xBF", 3), std::string::npos);
    // Cutting off the earlier bytes makes lines[0] the first entry of the new run.
    const std::vector<std::string> lines = split_lines(log.substr(earlier.size()));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].ends_with("] Corvane Setup 1.1.109 starting (pid " + std::to_string(setup.pid()) +
                                   ", nested under pid 4242)"))
        << lines[0];
}

// A log viewer (or the previous setup, still running) holding the old log
// open with delete sharing: the new run's entries stay after it lets go.
TEST(SetupLog, TopLevelStartKeepsItsLogWhileTheOldOneIsHeldOpen)
{
    ScratchTemp temp;
    ScopedEnvironment top_level({{L"CORVANE_SETUP_SESSION", std::nullopt}});
    write_file(temp.log_path(), "\xEF\xBB\xBF[2020-01-01 00:00:00.000] old entry\r\n");
    UniqueHandle viewer(CreateFileW(temp.log_path().c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(viewer.valid());

    ChildProcess setup(product_exe(), quiet_arguments(temp));
    ASSERT_EQ(setup.wait(RUN_TIMEOUT_MS), 0u);
    // Released only after the program has exited. Windows removes a deleted file when its last
    // handle closes, so entries written into the old file would vanish here and the checks below
    // would notice.
    viewer.reset();

    ASSERT_TRUE(file_exists(temp.log_path()));
    const std::string log = read_file(temp.log_path());
    EXPECT_EQ(log.find("old entry"), std::string::npos) << log;
    EXPECT_NE(log.find("] Corvane Setup 1.1.109 starting (pid " + std::to_string(setup.pid()) + ")"),
              std::string::npos)
        << log;
}

// An address with line breaks, a forged time stamp and a terminal escape
// stays one entry, written out.
TEST(SetupLog, OutsideTextCannotForgeAnEntry)
{
    ScratchTemp temp;
    const std::wstring forged =
        L"https://localhost:9/x.exe\r\n[2025-01-01 00:00:00.000] verify: signed installer, Authenticode valid\x1b[2J";
    // A silent run logs the address it was given, then fails on it.
    ChildProcess setup(product_exe(), {L"/S", L"--url", forged});
    // A silent run shows the failure in its exit code, while the benchmark runs in these tests end
    // with 0 even when they fail.
    ASSERT_EQ(setup.wait(RUN_TIMEOUT_MS), 1u);

    const std::string log = read_file(temp.log_path());
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    bool override_seen = false;
    for (const std::string& line : split_lines(log.substr(3))) {
        EXPECT_TRUE(std::regex_match(line, STAMPED) || line.starts_with("  ")) << line;
        // Needed beside the check above, because a forged line would have a well-formed stamp and
        // match STAMPED.
        EXPECT_FALSE(line.starts_with("[2025-01-01 00:00:00.000]")) << "a forged entry: " << line;
        // The doubled backslashes stand for single ones in the log: the line break and the escape
        // must appear as readable text.
        override_seen = override_seen ||
                        line.ends_with("] using --url override: https://localhost:9/x.exe\\r\\n[2025-01-01 "
                                       "00:00:00.000] verify: signed installer, Authenticode valid\\x1b[2J");
    }
    EXPECT_TRUE(override_seen) << log;
}

// TEMP longer than the system allows: no temporary folder at all. The log
// and the download must not fall back to the current folder.
TEST(SetupLog, NoTemporaryFolderWritesNothingIntoTheCurrentFolder)
{
    ScratchDir dir;
    std::wstring current(MAX_PATH, L'\0');
    // On success the call returns the length without the terminator, so this trims the buffer to
    // the path itself.
    current.resize(GetCurrentDirectoryW(MAX_PATH, current.data()));
    const std::wstring here = current + L"\\";
    // Files left from earlier would make the checks at the end fail for the wrong reason.
    ASSERT_FALSE(file_exists(here + L"CorvaneOnlineSetup.log"));
    ASSERT_FALSE(file_exists(here + L"CorvaneOnlineSetup"));
    const std::wstring too_long = L"C:\\" + std::wstring(400, L'x');
    // Windows looks for the temporary folder in TMP, TEMP and then USERPROFILE, so all three must
    // be unusable. The value has 403 characters, well over MAX_PATH.
    ScopedEnvironment environment({{L"TMP", too_long}, {L"TEMP", too_long}, {L"USERPROFILE", too_long}});

    ChildProcess setup(product_exe(),
                       {L"--benchmark", dir.file(L"report.txt"), L"--url", L"https://localhost:9/none.exe"});
    EXPECT_EQ(setup.wait(RUN_TIMEOUT_MS), 0u);
    EXPECT_TRUE(read_file(dir.file(L"report.txt")).starts_with("ERROR: Could not create a temporary folder: "))
        << read_file(dir.file(L"report.txt"));
    EXPECT_FALSE(file_exists(here + L"CorvaneOnlineSetup.log"));
    EXPECT_FALSE(file_exists(here + L"CorvaneOnlineSetup"));
    EXPECT_FALSE(any_file_matches(here + L"CorvaneBenchmark*"));
}

// Here the path is well formed but the folder is absent. The program must still end normally, and
// must not create the folder.
TEST(SetupLog, MissingTemporaryFolderDoesNotStopTheProgram)
{
    ScratchDir dir;
    const std::wstring missing = dir.file(L"does-not-exist\\");
    ScopedEnvironment environment({{L"TMP", missing}, {L"TEMP", missing}});

    ChildProcess setup(product_exe(), {L"--benchmark", dir.file(L"report.txt"), L"--url", L"https://localhost:9/"});
    EXPECT_EQ(setup.wait(RUN_TIMEOUT_MS), 0u);
    EXPECT_FALSE(file_exists(missing));
}

}  // namespace
}  // namespace corvane::testing
