#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "log_writer.h"
#include "main/setup_log.h"
#include "support.h"

namespace corvane::testing {

void write_tagged_log_entries(const std::string& tag, int threads, int entries)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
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

const std::regex STAMPED(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] (.*))");
constexpr DWORD RUN_TIMEOUT_MS = 60000;

TEST(SetupLog, ConcurrentWritersInTwoProcessesLoseAndCutNothing)
{
    ScratchTemp temp;
    constexpr int THREADS = 6, ENTRIES = 250;
    ChildProcess other(module_dir() + L"windows_tests.exe",
                       {L"--log-writer", L"B", std::to_wstring(THREADS), std::to_wstring(ENTRIES)});
    write_tagged_log_entries("A", THREADS, ENTRIES);
    ASSERT_EQ(other.wait(RUN_TIMEOUT_MS), 0u);

    const std::regex entry(R"(writer ([AB]) t(\d+) i(\d+) (x+))");
    std::set<std::string> seen;
    for (const std::string& line : split_lines(read_file(temp.log_path()))) {
        std::smatch stamped, parts;
        ASSERT_TRUE(std::regex_match(line, stamped, STAMPED)) << line;
        const std::string text = stamped[1];
        ASSERT_TRUE(std::regex_match(text, parts, entry)) << line;
        EXPECT_EQ(parts[4].length(), 40 + std::stoi(parts[3]) % 97) << line;
        EXPECT_TRUE(seen.insert(parts[1].str() + parts[2].str() + "/" + parts[3].str()).second) << "twice: " << line;
    }
    EXPECT_EQ(seen.size(), 2u * THREADS * ENTRIES);
}

TEST(SetupLog, EntryLandsWhileAnotherProgramHoldsTheFileOpen)
{
    ScratchTemp temp;
    log_message("before");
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
    ScopedEnvironment top_level({{L"CORVANE_SETUP_SESSION", std::nullopt}});
    write_file(temp.log_path(), "\xEF\xBB\xBF[2020-01-01 00:00:00.000] old entry\r\n");

    ChildProcess setup(product_exe(), quiet_arguments(temp));
    ASSERT_EQ(setup.wait(RUN_TIMEOUT_MS), 0u);

    const std::string log = read_file(temp.log_path());
    ASSERT_TRUE(log.starts_with("\xEF\xBB\xBF[")) << log;
    EXPECT_EQ(log.find("old entry"), std::string::npos);
    EXPECT_EQ(log.find("\xEF\xBB\xBF", 3), std::string::npos);
    const std::vector<std::string> lines = split_lines(log.substr(3));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("] Corvane Setup 1.1.109 starting (pid " + std::to_string(setup.pid()) + ")"))
        << lines[0];
    EXPECT_TRUE(lines[1].ends_with("] environment:")) << lines[1];
    for (const std::string& line : lines) {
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
    const std::vector<std::string> lines = split_lines(log.substr(earlier.size()));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].ends_with("] Corvane Setup 1.1.109 starting (pid " + std::to_string(setup.pid()) +
                                   ", nested under pid 4242)"))
        << lines[0];
}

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
