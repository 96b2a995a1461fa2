/*
 * Follows the choice of a renderer from the command line to the box shown when nothing works. A
 * pin shortens the ladder to one rung, and walk_renderer_ladder then calls a callback for one rung
 * after another until one succeeds, the rungs run out or the app has started. The callbacks here
 * only pretend to draw, so outcomes are set by the test. Most checks read the log back through a
 * ScopedTempDir, which has to exist before the code that logs runs.
 */
#include <gtest/gtest.h>

#include "base/process_flags.h"
#include "main/command_line.h"
#include "window/renderer_ladder.h"
#include "test_support.h"

namespace corvane {
namespace {

using Ladder = std::vector<RendererRung>;
// The ladder as a vector, so that it compares with the parser's result. The walk tests rely on its
// order: OpenGl, Gpu, Warp.
const Ladder FULL(FULL_LADDER.begin(), FULL_LADDER.end());

// The entries of a log without their time stamps.
std::vector<std::string> log_texts(const std::string& log)
{
    std::vector<std::string> texts;
    size_t start = 0;
    // An entry counts once its \r\n is there; a tail without one is left out. The next search
    // starts two characters on, past the line end.
    for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = log.substr(start, end - start);
        // Cuts at the first "] " so that a later one within the message stays. A line without a
        // stamp is kept whole.
        const size_t text = line.find("] ");
        texts.push_back(text == std::string::npos ? line : line.substr(text + 2));
    }
    return texts;
}

// Each row runs parse_command_line and parse_renderer_pin together, covering the spelling of the
// switch as well as its value. No prefix, "/" and "--" are equal, and case is ignored. An unknown
// or empty value gives the full ladder plus a log line, "renderer" and "opengl" as two arguments
// are no pin at all, and of two pins the first one counts.
TEST(RendererLadder, PinsAndTheirLogLines)
{
    const struct {
        std::vector<std::string> args;
        Ladder ladder;
        const char* logged;  // nullptr: no line
    } cases[] = {
        {{}, FULL, nullptr},
        {{"renderer=opengl"}, {RendererRung::OpenGl}, "renderer pinned on the command line: gl/OpenGL (frameless)"},
        {{"RENDERER=OPENGL"}, {RendererRung::OpenGl}, "renderer pinned on the command line: gl/OpenGL (frameless)"},
        {{"/renderer=opengl"}, {RendererRung::OpenGl}, "renderer pinned on the command line: gl/OpenGL (frameless)"},
        {{"--renderer=gl"}, {RendererRung::OpenGl}, "renderer pinned on the command line: gl/OpenGL (frameless)"},
        {{"renderer=d3d12"}, {RendererRung::Gpu}, "renderer pinned on the command line: gpu/D3D12"},
        {{"renderer=dx12"}, {RendererRung::Gpu}, "renderer pinned on the command line: gpu/D3D12"},
        {{"renderer=gpu"}, {RendererRung::Gpu}, "renderer pinned on the command line: gpu/D3D12"},
        {{"renderer=software"}, {RendererRung::Warp}, "renderer pinned on the command line: gpu/D3D12 software (WARP)"},
        {{"renderer=warp"}, {RendererRung::Warp}, "renderer pinned on the command line: gpu/D3D12 software (WARP)"},
        {{"renderer=CPU"}, {RendererRung::Warp}, "renderer pinned on the command line: gpu/D3D12 software (WARP)"},
        {{"--renderer=Vulkan"}, FULL,
         "--renderer=vulkan is not a known renderer (gl | gpu | software); using the full ladder"},
        {{"renderer="}, FULL, "--renderer= is not a known renderer (gl | gpu | software); using the full ladder"},
        {{"renderer", "opengl"}, FULL, nullptr},
        {{"renderer=warp", "renderer=gl"}, {RendererRung::Warp},
         "renderer pinned on the command line: gpu/D3D12 software (WARP)"},
    };
    for (const auto& c : cases) {
        // A new directory for each row, so lines logged by an earlier row cannot show up in this
        // one.
        testing::ScopedTempDir temp;
        // The program name comes first, as in argv; the row's own arguments follow it.
        std::vector<std::string> args = {"CorvaneOnlineSetup.exe"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(parse_renderer_pin(parse_command_line(args).renderer), c.ladder) << ::testing::PrintToString(c.args);
        const std::vector<std::string> logged = log_texts(temp.read_log());
        // Compares the whole log, so an extra line fails the row just as a missing one does.
        if (c.logged)
            EXPECT_EQ(logged, std::vector<std::string>{c.logged}) << ::testing::PrintToString(c.args);
        else
            EXPECT_TRUE(logged.empty()) << ::testing::PrintToString(c.args);
    }
}

TEST(RendererLadder, QuotedLogValues)
{
    const struct {
        std::string text, quoted;
    } cases[] = {
        {"Mesa", R"("Mesa")"},
        {"", R"("")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\drivers", R"("C:\\drivers")"},
        {"a\nb\rc\td", R"("a\nb\rc\td")"},
        {std::string("nul\0end", 7), R"("nul\0end")"},
        {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
        {"next\xC2\x85line", R"("next\u{85}line")"},
        {"显卡 ✓ 😀", "\"显卡 ✓ 😀\""},
        {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quote_log_value(c.text), c.quoted);
}

TEST(RendererLadder, RendererLogLines)
{
    // The raw strings need the delimiter x because the expected text has )" after "256 bits",
    // which would end a plain raw string.
    EXPECT_EQ(opengl_log_line({"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6",
                               "4.50"}),
              R"x(opengl: vendor="Mesa" renderer="llvmpipe (LLVM 15.0.6, 256 bits)" )x"
              R"x(version="4.5 (Compatibility Profile) Mesa 22.3.6" glsl="4.50")x");
    // Name and driver are quoted and escaped, backend and device type are not. An empty driver
    // still prints its field, as the next case shows.
    EXPECT_EQ(gpu_log_line({"D3D12", GpuDeviceType::DiscreteGpu, "GeForce \"RTX\"", "31.0.15.3623"}),
              R"(renderer: gpu backend=D3D12 device_type=DiscreteGpu name="GeForce \"RTX\"" driver="31.0.15.3623")");
    EXPECT_EQ(gpu_log_line({"D3D12", GpuDeviceType::Cpu, "Microsoft Basic Render Driver", ""}),
              R"(renderer: gpu backend=D3D12 device_type=Cpu name="Microsoft Basic Render Driver" driver="")");
}

TEST(RendererLadder, WarpSelectorTakesTheFirstCpuAdapter)
{
    const GpuAdapter gpu{"D3D12", GpuDeviceType::Other, "GPU", ""};
    const GpuAdapter warp{"D3D12", GpuDeviceType::Cpu, "Microsoft Basic Render Driver", ""};
    // Two software adapters at 1 and 2: index 1 shows that the first is taken and that the
    // hardware adapter at 0 is passed over.
    const GpuAdapter with_warp[] = {gpu, warp, warp};
    const Result<size_t> chosen = warp_adapter_selector(with_warp);
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(chosen.value(), 1u);

    const GpuAdapter without[] = {gpu};
    EXPECT_EQ(warp_adapter_selector(without).message(), "no software (WARP) adapter present");
    EXPECT_EQ(warp_adapter_selector({}).message(), "no software (WARP) adapter present");
}

TEST(RendererLadder, FirstWorkingRungEndsTheWalk)
{
    testing::ScopedTempDir temp;
    std::vector<std::pair<RendererRung, bool>> attempts;  // rung, opaque_window during the attempt
    // The callback notes opaque_window on entry. It is false for OpenGl and already true for Gpu,
    // so the walk has to set the flag before it makes the attempt. Gpu succeeds, which leaves the
    // box empty, Warp untried and no further line in the log.
    const auto box = walk_renderer_ladder(FULL, [&](RendererRung rung) -> Status {
        attempts.emplace_back(rung, opaque_window.load());
        if (rung == RendererRung::OpenGl)
            return Failure{"WGL: The driver does not appear to support OpenGL"};
        return {};
    });
    EXPECT_FALSE(box);
    EXPECT_EQ(attempts, (std::vector<std::pair<RendererRung, bool>>{{RendererRung::OpenGl, false},
                                                                      {RendererRung::Gpu, true}}));
    EXPECT_EQ(log_texts(temp.read_log()),
              (std::vector<std::string>{
                  "renderer attempt: gl/OpenGL (frameless)",
                  "renderer gl/OpenGL (frameless) failed: WGL: The driver does not appear to support OpenGL",
                  "renderer attempt: gpu/D3D12"}));
}

TEST(RendererLadder, EveryRungFailingGivesTheDisplayFailureBox)
{
    testing::ScopedTempDir temp;
    int count = 0;
    // Numbering the errors ties each one to its rung: "error 2" must stand beside gpu/D3D12 in the
    // box, which lists the failures in the order of the attempts.
    const auto box = walk_renderer_ladder(FULL, [&](RendererRung) -> Status {
        return Failure{"error " + std::to_string(++count)};
    });
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->starts_with("这台电脑的图形环境无法显示安装界面。\n\n可以试试：\n· 如果你在远程桌面里"));
    EXPECT_TRUE(box->ends_with("otherwise send us the log below.\n\n"
                               "gl/OpenGL (frameless): error 1\n"
                               "gpu/D3D12: error 2\n"
                               "gpu/D3D12 software (WARP): error 3"));
    EXPECT_EQ(log_texts(temp.read_log()).size(), 6u);  // an attempt line and a failure line each

    // A pinned ladder has no fallback, so the box names this one rung alone.
    const Ladder pinned = {RendererRung::Warp};
    const auto pinned_box = walk_renderer_ladder(pinned, [](RendererRung) -> Status {
        return Failure{std::string(NO_WARP_ADAPTER)};
    });
    ASSERT_TRUE(pinned_box);
    EXPECT_TRUE(pinned_box->ends_with("below.\n\ngpu/D3D12 software (WARP): no software (WARP) adapter present"));
}

TEST(RendererLadder, FailureAfterTheAppStartedIsNeverRetried)
{
    testing::ScopedTempDir temp;
    int attempts = 0;
    // Setting app_started inside the attempt imitates a window that was up before its device
    // failed. The walk looks at the flag after the failure: two rungs are left, yet the count
    // stays at 1, and the box speaks of a failed setup instead of a display problem.
    const auto box = walk_renderer_ladder(FULL, [&](RendererRung) -> Status {
        ++attempts;
        app_started.store(true);
        return Failure{"device removed"};
    });
    EXPECT_EQ(attempts, 1);
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, "安装过程中出错了。\n\n可以试试重新运行安装程序；仍然失败的话，把下面的日志文件发给我们。\n\n"
                    "Setup failed while running. Try again; if it keeps failing, send us the log below.\n\n"
                    "gl/OpenGL (frameless): device removed");
    EXPECT_EQ(log_texts(temp.read_log()).back(), "app had already started; not trying another renderer");
}

}  // namespace
}  // namespace corvane
