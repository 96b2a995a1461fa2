#include <gtest/gtest.h>

#include <regex>

#include "support.h"

namespace corvane::testing {
namespace {

constexpr DWORD WAIT_MS = 30000;
const std::string TITLE = "安装程序内部出错 / Setup hit an internal error.";

struct FaultRun {
    std::string log_when_box_showed;  // empty when no box showed
    std::wstring caption;
    std::wstring box_text;
    std::optional<DWORD> exit_code;
    std::string log;
};

// Runs the probe; dismisses its error box (if one shows) after reading it.
FaultRun run_probe(const ScratchTemp& temp, const std::wstring& kind, bool silent = false)
{
    std::vector<std::wstring> args = {kind};
    if (silent)
        args.push_back(L"silent");
    ChildProcess probe(module_dir() + L"fault_probe.exe", args);

    FaultRun run;
    const HWND box = silent ? nullptr : wait_for_message_box(probe.pid(), WAIT_MS);
    if (box) {
        run.log_when_box_showed = read_file(temp.log_path());
        run.caption = window_text(box);
        run.box_text = message_box_text(box);
        dismiss_message_box(box);
    }
    run.exit_code = probe.wait(WAIT_MS);
    run.log = read_file(temp.log_path());
    return run;
}

std::string last_line(const std::string& log)
{
    const std::vector<std::string> lines = split_lines(log);
    return lines.empty() ? "" : lines.back();
}

TEST(FaultReport, BrokenInvariantIsLoggedThenShownWithTheLogPath)
{
    ScratchTemp temp;
    const FaultRun run = run_probe(temp, L"invariant");

    const std::regex logged(R"(\[[^\]]+\] FATAL: )" + TITLE + R"( /  / boom / at tests/windows/fault_probe\.cpp:\d+)");
    EXPECT_TRUE(std::regex_match(last_line(run.log_when_box_showed), logged)) << run.log_when_box_showed;
    EXPECT_EQ(run.caption, L"Corvane Setup");
    const std::regex shown(TITLE + R"(\n\nboom\nat tests/windows/fault_probe\.cpp:\d+\n\n日志 / log file:\n)");
    const std::string text = narrow_text(run.box_text);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, shown)) << text;
    EXPECT_EQ(match.position(0), 0);
    EXPECT_EQ(match.suffix().str(), narrow_text(temp.log_path()));
    EXPECT_EQ(run.exit_code, 3u);
    EXPECT_EQ(run.log, run.log_when_box_showed);  // the FATAL line stays the last
}

TEST(FaultReport, ExceptionsThatEscapeAnyThread)
{
    const struct {
        const wchar_t* kind;
        std::string payload;  // as shown in the box
        std::string logged;   // as written on the FATAL line
    } cases[] = {
        {L"exception", "escaped\nexception", "escaped / exception"},
        {L"thread-exception", "worker gave up", "worker gave up"},
    };
    for (const auto& c : cases) {
        ScratchTemp temp;
        const FaultRun run = run_probe(temp, c.kind);
        EXPECT_TRUE(last_line(run.log_when_box_showed)
                        .ends_with("] FATAL: " + TITLE + " /  / " + c.logged + " / at <unknown location>"))
            << run.log_when_box_showed;
        EXPECT_NE(narrow_text(run.box_text).find("\n\n" + c.payload + "\nat <unknown location>\n\n"),
                  std::string::npos)
            << narrow_text(run.box_text);
        EXPECT_EQ(run.exit_code, 3u);
    }
}

TEST(FaultReport, CrashIsReported)
{
    ScratchTemp temp;
    const FaultRun run = run_probe(temp, L"crash");
    EXPECT_TRUE(std::regex_search(last_line(run.log_when_box_showed),
                                  std::regex(R"(FATAL: .* /  / unhandled exception 0xC0000005 at address 0x[0-9A-F]{16} / at <unknown location>$)")))
        << run.log_when_box_showed;
    EXPECT_FALSE(run.box_text.empty());
    EXPECT_EQ(run.exit_code, 0xC0000005u);
}

TEST(FaultReport, SilentModeShowsNoBox)
{
    ScratchTemp temp;
    const FaultRun run = run_probe(temp, L"invariant", true);
    ASSERT_TRUE(run.exit_code.has_value()) << "the probe waited for something";
    EXPECT_EQ(*run.exit_code, 3u);
    EXPECT_NE(last_line(run.log).find("] FATAL: " + TITLE + " /  / boom / at "), std::string::npos) << run.log;
}

TEST(FaultReport, FaultInsideTheReportEndsWithoutASecondReport)
{
    ScratchTemp temp;
    const FaultRun run = run_probe(temp, L"faulting-hook");
    EXPECT_FALSE(run.box_text.empty());
    EXPECT_EQ(run.exit_code, 3u);
    EXPECT_EQ(read_file(temp.dir.file(L"previous-hook-ran")), "yes");  // the handler replaced still ran
    size_t reports = 0;
    for (const std::string& line : split_lines(run.log))
        reports += line.find("] FATAL: ") != std::string::npos;
    EXPECT_EQ(reports, 1u) << run.log;
}

}  // namespace
}  // namespace corvane::testing
