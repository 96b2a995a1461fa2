/*
 * Checks how a list of arguments becomes a CommandLine and how a run mode is chosen from it. The
 * main table holds one command line per row with every result expected of it; the loop puts a
 * program path in front, parses, and compares field by field. The downgrade option has a small
 * table of its own. The last test leaves the program path out, to show that the first element is
 * skipped whatever it says.
 */
#include <gtest/gtest.h>

#include <vector>

#include "main/command_line.h"

namespace corvane {
namespace {

// The defaults are the values expected when an option is absent, so a row spells out only what
// differs. Rows are filled by position: one that sets the theme must also write the report,
// connections and url before it, and a new field belongs at the end or existing rows shift.
struct Case {
    std::vector<std::string> args;  // after the program's own path
    RunMode mode;
    std::string report = "benchmark-report.txt";
    // Expected both when no count is given and when the given one is rejected; a 0 is a valid
    // number and is kept.
    uint64_t connections = 8;
    std::optional<std::string> url = std::nullopt;
    std::optional<Theme> theme = std::nullopt;
    std::optional<std::string> renderer = std::nullopt;
};

// Some options match in any case (silent, theme words, renderer) and others only as written
// (--benchmark, --url). Arguments may count twice: "--url light" sets the url and also picks the
// light theme. In "--benchmark --connections 3" the word after --benchmark starts with "--", so
// the report keeps its default and the count is still read, while "-report.txt" with one dash is
// taken as a path. The largest count is 18446744073709551615, or 2^64 - 1; one more no longer fits
// and gives 8.
const Case CASES[] = {
    {{}, RunMode::Windowed},
    // Silent switches need at least one leading "-" or "/".
    {{"/S"}, RunMode::Silent},
    {{"-s"}, RunMode::Silent},
    {{"--SILENT"}, RunMode::Silent},
    {{"//silent"}, RunMode::Silent},
    {{"-/-Silent"}, RunMode::Silent},
    {{"s"}, RunMode::Windowed},
    {{"silent"}, RunMode::Windowed},
    {{"/sil"}, RunMode::Windowed},
    {{"/silently"}, RunMode::Windowed},
    // Benchmark wins over silent; its report path must not begin with "--".
    {{"/S", "--benchmark"}, RunMode::Benchmark},
    {{"--benchmark", "out.txt", "--connections", "3"}, RunMode::Benchmark, "out.txt", 3},
    {{"--benchmark", "--connections", "3"}, RunMode::Benchmark, "benchmark-report.txt", 3},
    {{"--benchmark", "-report.txt"}, RunMode::Benchmark, "-report.txt"},
    {{"--benchmark", "a.txt", "--benchmark", "b.txt"}, RunMode::Benchmark, "a.txt"},
    {{"--BENCHMARK"}, RunMode::Windowed},
    // Connection counts: anything but an unsigned 64-bit number gives 8.
    {{"--benchmark", "--connections", "x"}, RunMode::Benchmark},
    {{"--benchmark", "--connections", "-1"}, RunMode::Benchmark},
    {{"--benchmark", "--connections"}, RunMode::Benchmark},
    {{"--benchmark", "--connections", "+4"}, RunMode::Benchmark, "benchmark-report.txt", 4},
    {{"--benchmark", "--connections", "0"}, RunMode::Benchmark, "benchmark-report.txt", 0},
    {{"--benchmark", "--connections", " 4"}, RunMode::Benchmark},
    {{"--benchmark", "--connections", "18446744073709551615"}, RunMode::Benchmark, "benchmark-report.txt",
     18446744073709551615u},
    {{"--benchmark", "--connections", "18446744073709551616"}, RunMode::Benchmark},
    {{"--benchmark", "--connections", "2", "--connections", "5"}, RunMode::Benchmark, "benchmark-report.txt", 2},
    // --url takes the next argument whatever it is; the word scans see it too.
    {{"--url"}, RunMode::Windowed},
    {{"--url", "https://a.example/x.exe"}, RunMode::Windowed, "benchmark-report.txt", 8, "https://a.example/x.exe"},
    {{"--url", "/S"}, RunMode::Silent, "benchmark-report.txt", 8, "/S"},
    {{"--url", "light"}, RunMode::Windowed, "benchmark-report.txt", 8, "light", Theme::Light},
    {{"--url", "--benchmark"}, RunMode::Benchmark, "benchmark-report.txt", 8, "--benchmark"},
    {{"--url", "a", "--url", "b"}, RunMode::Windowed, "benchmark-report.txt", 8, "a"},
    {{"--URL", "a"}, RunMode::Windowed},
    // Theme words: no leading character needed, first one wins.
    {{"Dark"}, RunMode::Windowed, "benchmark-report.txt", 8, std::nullopt, Theme::Dark},
    {{"--LIGHT"}, RunMode::Windowed, "benchmark-report.txt", 8, std::nullopt, Theme::Light},
    {{"/dark"}, RunMode::Windowed, "benchmark-report.txt", 8, std::nullopt, Theme::Dark},
    {{"light", "dark"}, RunMode::Windowed, "benchmark-report.txt", 8, std::nullopt, Theme::Light},
    {{"darker"}, RunMode::Windowed},
    // Renderer pins: the joined form only, value lower-cased, first one wins.
    {{"RENDERER=OPENGL"}, RunMode::Windowed, "benchmark-report.txt", 8, std::nullopt, std::nullopt, "opengl"},
    {{"/renderer=opengl"}, RunMode::Windowed, "benchmark-report.txt", 8, std::nullopt, std::nullopt, "opengl"},
    {{"--renderer=Vulkan"}, RunMode::Windowed, "benchmark-report.txt", 8, std::nullopt, std::nullopt, "vulkan"},
    {{"renderer="}, RunMode::Windowed, "benchmark-report.txt", 8, std::nullopt, std::nullopt, ""},
    {{"renderer=warp", "renderer=opengl"}, RunMode::Windowed, "benchmark-report.txt", 8, std::nullopt, std::nullopt,
     "warp"},
    {{"renderer", "opengl"}, RunMode::Windowed},
};

// The brackets show where each argument starts and ends, so " 4" can be told from "4" in a failure
// message. No arguments give an empty text.
std::string describe(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += "[" + arg + "] ";
    return text;
}

TEST(CommandLine, EveryRuleOfTheOptionTable)
{
    for (const Case& c : CASES) {
        // The parser skips the first element, so without this path the first argument of each row
        // would be lost.
        std::vector<std::string> args = {"C:\\setup\\CorvaneOnlineSetup.exe"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The trace names the row in any failure below; the checks are EXPECT, so one wrong field
        // does not hide the others or the later rows.
        SCOPED_TRACE(describe(c.args));

        const CommandLine parsed = parse_command_line(args);
        // The mode is worked out from the parsed result in a second step, which is where benchmark
        // has to win over silent when both were given.
        EXPECT_EQ(choose_run_mode(parsed), c.mode);
        EXPECT_EQ(parsed.benchmark_report, c.report);
        EXPECT_EQ(parsed.connections, c.connections);
        // These are compared as optionals, so an option that was not given is distinct from one
        // given with an empty value.
        EXPECT_EQ(parsed.url, c.url);
        EXPECT_EQ(parsed.theme, c.theme);
        EXPECT_EQ(parsed.renderer, c.renderer);
    }
}

// Only the person running the setup may allow a downgrade, with the exact option.
TEST(CommandLine, AllowDowngradeIsAnExactOption)
{
    // Any other spelling counts as not given: upper case, a slash instead of the dashes, or a
    // value joined on with "=". The silent switch beside it makes no difference.
    const struct {
        std::vector<std::string> args;
        bool allowed;
    } cases[] = {
        {{"--allow-downgrade"}, true},
        {{"/S", "--allow-downgrade"}, true},
        {{}, false},
        {{"--ALLOW-DOWNGRADE"}, false},
        {{"/allow-downgrade"}, false},
        {{"--allow-downgrade=1"}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"C:\\setup\\CorvaneOnlineSetup.exe"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(parse_command_line(args).allow_downgrade, c.allowed) << describe(c.args);
    }
}

TEST(CommandLine, ProgramPathIsNeverAnOption)
{
    // "/S" stands where the program path belongs; if it were read as an option, the mode would be
    // Silent. "--url" is then the last argument with nothing after it to take, so the url stays
    // unset.
    const std::vector<std::string> args = {"/S", "--url"};
    const CommandLine parsed = parse_command_line(args);
    EXPECT_EQ(choose_run_mode(parsed), RunMode::Windowed);
    EXPECT_FALSE(parsed.url.has_value());
}

}  // namespace
}  // namespace corvane
