#include <gtest/gtest.h>

#include <regex>

#include "platform/native_window.h"
#include "window/setup_app.h"
#include "support.h"

namespace corvane::testing {
namespace {

constexpr DWORD WAIT_MS = 30000;

std::wstring harness()
{
    return module_dir() + L"window_harness.exe";
}

// The log's entries without their time stamps.
std::vector<std::string> log_texts(const ScratchTemp& temp)
{
    std::vector<std::string> texts;
    for (const std::string& line : split_lines(read_file(temp.log_path())))
        texts.push_back(line.substr(line.find("] ") + 2));
    return texts;
}

// Wine's Direct3D 12 runs on the host's Vulkan; without a Vulkan driver
// (no ICD file) it aborts the whole process inside device creation, before
// the program can report anything.
bool host_has_vulkan_driver()
{
    for (const wchar_t* pattern : {L"Z:\\usr\\share\\vulkan\\icd.d\\*.json", L"Z:\\etc\\vulkan\\icd.d\\*.json"}) {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW(pattern, &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            return true;
        }
    }
    return false;
}

TEST(SetupWindow, OpenGlWindowOpensFramelessAndAFinishedRunClosesIt)
{
    ScratchTemp temp;
    ChildProcess setup(harness(), {L"done"});
    const HWND window = wait_for_setup_window(setup.pid(), WAIT_MS);
    ASSERT_NE(window, nullptr);

    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_EQ(style & WS_CAPTION, 0) << "frameless";
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0) << "neither resizable nor maximisable";
    RECT client{}, frame{};
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 330);
    // Centred on the primary monitor (1280 x 800 on the test display).
    Sleep(500);
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - 640) / 2);
    EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - 330) / 2);

    ASSERT_EQ(setup.wait(WAIT_MS), 0u) << "the window closes itself after a finished run";
    const std::vector<std::string> log = log_texts(temp);
    EXPECT_TRUE(contains(log, "renderer attempt: gl/OpenGL (frameless)"));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return std::regex_match(line, std::regex(R"(opengl: vendor="[^"]+" renderer="[^"]+" version="[^"]+" glsl="[^"]+")"));
    }));
    EXPECT_TRUE(contains(log, "fonts: cjk=false (strings render in English)"));
    EXPECT_TRUE(contains(log, "logo: 32px frame for 34px at 1.00x scaling"));
    EXPECT_TRUE(contains(log, "harness: run 1 started"));
    EXPECT_TRUE(contains(log, "phase -> Done"));
    EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](auto& line) { return line.starts_with("renderer check: "); }))
        << "only the GPU layer reads its frame back";
    EXPECT_EQ(log.back(), "setup exiting");
}

// Wine 8's Direct3D 12 creates its device and presents frames, but draws
// nothing of the toolkit's: the probe frame comes back blank and the rung
// fails before the application starts, so the pinned ladder ends with the
// display failure box, not with an empty window (on Windows the probe comes
// back drawn and the framed window opens). That a failed rung before the
// application started moves the ladder on is the native ladder tests' part.
TEST(SetupWindow, GpuRungFailsWhenItsProbeFrameIsBlank)
{
    ASSERT_TRUE(host_has_vulkan_driver()) << "no Vulkan driver: install mesa-vulkan-drivers";
    ScratchTemp temp;
    ChildProcess setup(harness(), {L"done", L"renderer=gpu"});
    const HWND box = wait_for_message_box(setup.pid(), WAIT_MS);
    ASSERT_NE(box, nullptr) << read_file(temp.log_path());
    const std::string text = narrow_text(message_box_text(box));
    EXPECT_EQ(wait_for_window(setup.pid(), 0, L"GLFW30", nullptr), nullptr) << "no window was shown";
    dismiss_message_box(box);
    ASSERT_EQ(setup.wait(WAIT_MS), 0u);

    EXPECT_TRUE(text.starts_with("这台电脑的图形环境无法显示安装界面。")) << text;
    EXPECT_NE(text.find("below.\n\ngpu/D3D12: " + std::string(BLANK_PROBE_FRAME) + "\n\n"), std::string::npos)
        << text;
    const std::vector<std::string> log = log_texts(temp);
    EXPECT_TRUE(contains(log, "renderer gpu/D3D12 failed: " + std::string(BLANK_PROBE_FRAME)));
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](auto& line) { return line.starts_with("renderer: gpu"); }))
        << "the application was never created";
    EXPECT_FALSE(contains(log, "harness: run 1 started"));
    EXPECT_EQ(log.back(), "setup exiting");
}

// Wine cannot switch high contrast on (the call is not implemented, and the
// query always says off): the test build reads it as on while the file
// CORVANE_TEST_HIGH_CONTRAST names exists. The window looks again when the
// system says its settings changed, even on a view that waits for input.
TEST(SetupWindow, HighContrastIsFollowedWhenTheSettingChanges)
{
    ScratchTemp temp;
    const std::wstring gate = temp.dir.file(L"high-contrast-on");
    const ScopedEnvironment hook{{L"CORVANE_TEST_HIGH_CONTRAST", gate}};
    ChildProcess setup(harness(), {L"fail"});
    const HWND window = wait_for_setup_window(setup.pid(), WAIT_MS);
    ASSERT_NE(window, nullptr);
    const auto wait_for_entry = [&](const std::string& entry, int times) {
        const ULONGLONG deadline = GetTickCount64() + WAIT_MS;
        while (GetTickCount64() < deadline) {
            const std::vector<std::string> log = log_texts(temp);
            if (std::count(log.begin(), log.end(), entry) == times)
                return true;
            Sleep(50);
        }
        return false;
    };
    ASSERT_TRUE(wait_for_entry("phase -> Failed", 1));
    Sleep(500);  // the failure view is still: no frame comes without a reason

    int switched_on = 0, switched_off = 0;
    for (const bool on : {true, false, true}) {
        if (on)
            write_file(gate, "");
        else
            DeleteFileW(gate.c_str());
        SendMessageW(window, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
        EXPECT_TRUE(on ? wait_for_entry(std::string(HIGH_CONTRAST_ON_LINE), ++switched_on)
                       : wait_for_entry(std::string(HIGH_CONTRAST_OFF_LINE), ++switched_off))
            << (on ? "on" : "off");
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(setup.wait(WAIT_MS), 0u);
}

// The taskbar button's states as the log records each change, with the
// value of the first normal one: Wine has the interface, so every call succeeds.
TEST(SetupWindow, TaskbarButtonFollowsTheRun)
{
    const struct {
        const wchar_t* script;
        std::vector<std::string> states;
    } cases[] = {
        {L"done", {"taskbar: indeterminate", "taskbar: normal", "taskbar: cleared"}},
        {L"fail", {"taskbar: indeterminate", "taskbar: normal", "taskbar: error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow_text(c.script));
        ScratchTemp temp;
        ChildProcess setup(harness(), {c.script});
        const HWND window = wait_for_setup_window(setup.pid(), WAIT_MS);
        ASSERT_NE(window, nullptr);
        if (std::wstring(c.script) == L"fail") {
            const ULONGLONG deadline = GetTickCount64() + WAIT_MS;
            while (!contains(log_texts(temp), "taskbar: error") && GetTickCount64() < deadline)
                Sleep(100);
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        ASSERT_EQ(setup.wait(WAIT_MS), 0u);

        std::vector<std::string> states;
        for (const std::string& line : log_texts(temp)) {
            if (!line.starts_with("taskbar: "))
                continue;
            EXPECT_EQ(line.find("not shown"), std::string::npos) << line;
            std::smatch normal;
            if (std::regex_match(line, normal, std::regex(R"(taskbar: normal (\d+)/1000)"))) {
                // The download has only begun: the bar is near its start.
                EXPECT_LE(std::stoi(normal[1]), 100) << line;
                states.push_back("taskbar: normal");
            } else {
                states.push_back(line);
            }
        }
        EXPECT_EQ(states, c.states);
    }
}

TEST(SetupWindow, WarpWithoutASoftwareAdapterShowsTheDisplayFailureBox)
{
    ScratchTemp temp;
    ChildProcess setup(harness(), {L"done", L"renderer=warp"});
    const HWND box = wait_for_message_box(setup.pid(), WAIT_MS);
    ASSERT_NE(box, nullptr);
    const std::string text = narrow_text(message_box_text(box));
    EXPECT_EQ(narrow_text(window_text(box)), "Corvane Setup");
    dismiss_message_box(box);
    ASSERT_EQ(setup.wait(WAIT_MS), 0u);

    EXPECT_TRUE(text.starts_with("这台电脑的图形环境无法显示安装界面。")) << text;
    EXPECT_NE(text.find("Setup could not display its window on this machine."), std::string::npos);
    EXPECT_NE(text.find("below.\n\ngpu/D3D12 software (WARP): no software (WARP) adapter present\n\n日志 / log file:\n" +
                        narrow_text(temp.log_path())),
              std::string::npos)
        << text;
    const std::vector<std::string> log = log_texts(temp);
    EXPECT_TRUE(contains(log, "renderer gpu/D3D12 software (WARP) failed: no software (WARP) adapter present"));
    EXPECT_FALSE(contains(log, "harness: run 1 started")) << "no window, no run";
    EXPECT_TRUE(log.end()[-2].starts_with("FATAL: 这台电脑的图形环境无法显示安装界面。 /  / "));
    EXPECT_EQ(log.back(), "setup exiting");
}

}  // namespace
}  // namespace corvane::testing

namespace corvane::testing {
namespace {

TEST(ExecutableIcon, LoadsAtTheShellSizes)
{
    HMODULE module = LoadLibraryExW(product_exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
    for (int size : {16, 32, 48, 128}) {
        HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
        EXPECT_NE(icon, nullptr) << size;
        ICONINFO info{};
        if (icon && GetIconInfo(icon, &info)) {
            BITMAP bitmap{};
            GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
            EXPECT_EQ(bitmap.bmWidth, size);
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
        }
        if (icon)
            DestroyIcon(icon);
    }
    FreeLibrary(module);
}

}  // namespace
}  // namespace corvane::testing
