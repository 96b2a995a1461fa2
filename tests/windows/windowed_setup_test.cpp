// The setup as a user runs it: the real program with its window under Wine
// on the session's Xvfb display, asking the tests' update server for the
// installer and installing the signed test installer. Each run is watched
// through its log and through screenshots taken at known moments, and is
// worked with xdotool on the X side, as a person's pointer would.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "msaa_client.h"
#include "server_control.h"
#include "support.h"

namespace corvane::testing {
namespace {

constexpr DWORD WAIT_MS = 60000;
const std::wstring UNINSTALL_KEY_NAME = L"CorvaneTest.Windowed";

// The light palette: a fresh prefix has no AppsUseLightTheme value.
constexpr uint32_t CARD_FILL = 0xFFFFFF;
constexpr uint32_t TRACK = 0xE8EAED;
constexpr uint32_t ACCENT = 0x1A73E8;
constexpr uint32_t SUCCESS = 0x188038;
constexpr uint32_t STATUS_TEXT = 0x202124;
constexpr uint32_t ERROR_TITLE = 0xC5221F;
constexpr uint32_t ERROR_TEXT = 0x5F6368;
constexpr uint32_t LOG_TEXT = 0x70757A;

// Where things are on the card, in points (= pixels on the test display)
// from its top-left corner.
constexpr int TRACK_LEFT = 44, TRACK_RIGHT = 596, TRACK_ROW = 183;
constexpr POINT RETRY_BUTTON = {262, 205};
constexpr POINT CLOSE_BUTTON = {378, 205};
constexpr POINT CLOSE_GLYPH = {611, 29};

// Runs a command of the host's shell (the X tools). Wine starts a Unix
// program, but the process it hands back ends at once and carries no exit
// code, so the shell leaves its status in a file, which this waits for.
// Returns that status.
int host_shell(const std::string& command)
{
    ScratchDir dir;
    const std::wstring status = dir.file(L"status");
    ChildProcess(L"Z:\\bin\\sh", {L"-c", widen_text(command + "; echo $? > '" + unix_path(status) + "'")});
    const ULONGLONG deadline = GetTickCount64() + 20000;
    std::string text;
    while (!(text = read_file(status)).ends_with("\n") && GetTickCount64() < deadline)
        Sleep(20);
    if (text.empty())
        throw std::runtime_error("the host shell did not finish: " + command);
    return std::stoi(text);
}

// The card's top-left corner on the screen, where the window is now (Wine
// maps it first and centres it after).
POINT card_origin(HWND window)
{
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    return origin;
}

// A press and release of the first button at a point of the card, on the X
// side (xdotool), after the pointer rested there for a moment.
void click(HWND window, POINT at)
{
    const POINT origin = card_origin(window);
    ASSERT_EQ(host_shell("xdotool mousemove " + std::to_string(origin.x + at.x) + " " +
                         std::to_string(origin.y + at.y) + " sleep 0.3 click 1"),
              0);
}

// The pointer away from the window, so nothing on the card is hovered.
void park_pointer()
{
    ASSERT_EQ(host_shell("xdotool mousemove 0 0"), 0);
    Sleep(300);
}

bool close_to(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16}) {
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 40)
            return false;
    }
    return true;
}

// The screen at one moment as GDI reads it back from the X server (the
// window's OpenGL drawing included), read in the card's coordinates; the
// card is saved as <build>\screenshots\<name>.png.
class Screenshot {
public:
    Screenshot(HWND window, const std::string& name) : origin_(card_origin(window))
    {
        width_ = GetSystemMetrics(SM_CXSCREEN);
        height_ = GetSystemMetrics(SM_CYSCREEN);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof info.bmiHeader, width_, -height_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ previous = SelectObject(memory, bitmap);
        const bool copied = BitBlt(memory, 0, 0, width_, height_, screen, 0, 0, SRCCOPY);
        if (copied)
            pixels_.assign(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + width_ * height_);
        SelectObject(memory, previous);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        if (!copied)
            throw std::runtime_error("cannot read the screen back");
        save(name);
    }

    // 0xRRGGBB at a point of the card.
    uint32_t at(int x, int y) const
    {
        const int sx = origin_.x + x, sy = origin_.y + y;
        if (sx < 0 || sy < 0 || sx >= width_ || sy >= height_)
            return 0xFF000000;  // off the screen: no colour at all
        return pixels_[size_t(sy) * width_ + sx] & 0xFFFFFF;
    }

    // Pixels of a box of the card within 40 per channel of a colour.
    int count_near(RECT box, uint32_t colour) const
    {
        int count = 0;
        for (int y = box.top; y < box.bottom; ++y) {
            for (int x = box.left; x < box.right; ++x)
                count += close_to(at(x, y), colour);
        }
        return count;
    }

    // How wide the pixels near a colour spread across a box: from the
    // leftmost to the rightmost (0 when there are none).
    int spread(RECT box, uint32_t colour) const
    {
        int left = box.right, right = box.left - 1;
        for (int y = box.top; y < box.bottom; ++y) {
            for (int x = box.left; x < box.right; ++x) {
                if (close_to(at(x, y), colour)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        return right >= left ? right - left + 1 : 0;
    }

    // Consecutive pixels of exactly this colour along a row, from x on.
    int run(int x, int y, uint32_t colour) const
    {
        int length = 0;
        while (at(x + length, y) == colour)
            ++length;
        return length;
    }

    const std::wstring& file() const { return file_; }

private:
    // The card's area, as a PNG next to the other window tests' pictures.
    void save(const std::string& name)
    {
        constexpr int WIDTH = 640, HEIGHT = 330;
        std::vector<uint32_t> card;
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x)
                card.push_back(at(x, y));
        }
        const BITMAPINFOHEADER header{sizeof header, WIDTH, -HEIGHT, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        const DWORD image = DWORD(card.size() * sizeof(uint32_t));
        const BITMAPFILEHEADER file_header{0x4D42, DWORD(sizeof(BITMAPFILEHEADER) + sizeof header + image), 0, 0,
                                           DWORD(sizeof(BITMAPFILEHEADER) + sizeof header)};
        std::string bytes(reinterpret_cast<const char*>(&file_header), sizeof file_header);
        bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
        bytes.append(reinterpret_cast<const char*>(card.data()), image);

        const ScratchDir dir;
        write_file(dir.file(L"shot.bmp"), bytes);
        const std::wstring shots = module_dir() + L"..\\..\\screenshots\\";
        CreateDirectoryW(shots.c_str(), nullptr);
        file_ = shots + widen_text(name) + L".png";
        if (host_shell("convert-im6.q16 '" + unix_path(dir.file(L"shot.bmp")) + "' '" + unix_path(file_) + "'") != 0)
            throw std::runtime_error("cannot save " + narrow_text(file_));
    }

    POINT origin_;
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
    std::wstring file_;
};

std::wstring static_dir()
{
    return widen_text(std::string(CORVANE_TEST_SERVER_DIR) + "\\static\\");
}

// A file the update server serves under /static/ for as long as the object
// lives.
class ServedFile {
public:
    ServedFile(const std::wstring& source, const std::wstring& name) : path_(static_dir() + name)
    {
        CreateDirectoryW(static_dir().c_str(), nullptr);
        if (!CopyFileW(source.c_str(), path_.c_str(), FALSE))
            throw std::runtime_error("cannot serve " + narrow_text(source));
    }
    ~ServedFile() { DeleteFileW(path_.c_str()); }
    ServedFile(const ServedFile&) = delete;
    ServedFile& operator=(const ServedFile&) = delete;

private:
    std::wstring path_;
};

// The log's "phase -> …" entries, from `from` on.
std::vector<std::string> phases(const std::vector<std::string>& entries, size_t from = 0)
{
    std::vector<std::string> seen;
    for (size_t i = from; i < entries.size(); ++i) {
        if (entries[i].starts_with("phase -> "))
            seen.push_back(entries[i].substr(9));
    }
    return seen;
}

const std::vector<std::string> SUCCESSFUL_RUN = {"Downloading", "Installing", "Launching", "Done"};

// Milliseconds of the day at which an entry of the raw log was written.
int entry_time(const std::string& line)
{
    // "[2025-03-04 09:05:07.042] text"
    return ((std::stoi(line.substr(12, 2)) * 60 + std::stoi(line.substr(15, 2))) * 60 + std::stoi(line.substr(18, 2))) *
               1000 +
           std::stoi(line.substr(21, 3));
}

// The setup started by a user with these arguments. Everything it leaves
// is its own: the log and work folder in a temporary folder of its own, and
// the test installer steered into an install folder and an Uninstall entry
// of the run's own.
class UserRun {
public:
    explicit UserRun(const std::vector<std::wstring>& args) : setup_(product_exe(), args) {}

    ChildProcess& setup() { return setup_; }
    const std::wstring& install_dir() const { return install_dir_; }
    std::wstring log_path() const { return temp_.log_path(); }
    std::vector<std::string> log() const { return log_texts(temp_.log_path()); }
    std::vector<std::string> raw_log() const { return split_lines(read_file(temp_.log_path())); }

    // The setup window, once it shows.
    HWND window()
    {
        if (const HWND found = wait_for_setup_window(setup_.pid(), WAIT_MS))
            return found;
        throw std::runtime_error("the setup window did not show");
    }

    // Waits until the log holds `entry` (at least `times` times).
    void wait_for(const std::string& entry, int times = 1)
    {
        const ULONGLONG deadline = GetTickCount64() + WAIT_MS;
        do {
            const std::vector<std::string> entries = log();
            if (std::count(entries.begin(), entries.end(), entry) >= times)
                return;
            Sleep(50);
        } while (GetTickCount64() < deadline);
        throw std::runtime_error("the log never said \"" + entry + "\"");
    }

    // What the started product wrote next to itself.
    std::string launch_record() const
    {
        const std::wstring file = install_dir_ + L"\\launched.txt";
        const ULONGLONG deadline = GetTickCount64() + 10000;
        std::string record;
        while (!(record = read_file(file)).ends_with("end\r\n") && GetTickCount64() < deadline)
            Sleep(50);
        return record;
    }

    std::string launched_entry() const
    {
        return "launched " + narrow_text(install_dir_) + "\\Corvane.exe";
    }

    // The partial download's state file.
    std::wstring partial_state() const { return temp_.dir.file(L"CorvaneOnlineSetup\\partial\\download.state"); }

private:
    ScratchTemp temp_;
    std::wstring install_dir_ = temp_.dir.file(L"Programs\\Corvane");
    TemporaryRegistryKey uninstall_entry_{
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + UNINSTALL_KEY_NAME};
    ScopedEnvironment steering_{{L"CORVANE_TEST_INSTALL_DIR", install_dir_},
                                {L"CORVANE_TEST_UNINSTALL_KEY", UNINSTALL_KEY_NAME},
                                {L"CORVANE_TEST_INSTALLER_RECORD", std::nullopt},
                                {L"CORVANE_TEST_INSTALLER_EXIT", std::nullopt},
                                {L"CORVANE_SETUP_SESSION", std::nullopt}};
    ChildProcess setup_;
};

class WindowedSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = test_server::find_test_server();
        ASSERT_NE(server_.port, 0) << "the update_server fixture is not running";
        test_server::reset(server_);
    }

    // The version endpoint names this file of /static/.
    void point_manifest_at(const std::string& name)
    {
        test_server::control(server_, "/_control/manifest?url=" + server_.url("/static/" + name));
    }

    test_server::TestServer server_;
};

TEST_F(WindowedSetup, DownloadsInstallsLaunchesAndClosesItself)
{
    const ServedFile installer(signed_copy(L"signed.exe"), L"windowed-signed.exe");
    point_manifest_at("windowed-signed.exe");
    // About three seconds for the 420 KB, to see the download on the screen.
    test_server::add_rule(server_, "path=/static/windowed-signed.exe&rate=150000");

    UserRun run({});
    const HWND window = run.window();
    run.wait_for("phase -> Downloading");
    Sleep(1500);
    constexpr RECT STATUS_LINE = {120, 100, 520, 132};
    int status_width = 0;
    {
        const Screenshot shot(window, "windowed-downloading");
        SCOPED_TRACE(narrow_text(shot.file()));
        EXPECT_EQ(shot.at(100, 60), CARD_FILL);
        const int filled = shot.run(TRACK_LEFT + 2, TRACK_ROW, ACCENT);
        EXPECT_GT(filled, 20) << "the bar has moved";
        EXPECT_LT(filled, TRACK_RIGHT - TRACK_LEFT - 100) << "but is far from full";
        EXPECT_EQ(shot.at(TRACK_RIGHT - 6, TRACK_ROW), TRACK);
        status_width = shot.spread(STATUS_LINE, STATUS_TEXT);
    }

    run.wait_for("phase -> Done");
    Sleep(1000);
    {
        const Screenshot shot(window, "windowed-done");
        SCOPED_TRACE(narrow_text(shot.file()));
        EXPECT_GE(shot.run(TRACK_LEFT + 2, TRACK_ROW, SUCCESS), TRACK_RIGHT - TRACK_LEFT - 12) << "full, in green";
        // "All done" in place of the wider "Downloading…".
        const int done_width = shot.spread(STATUS_LINE, STATUS_TEXT);
        EXPECT_GT(done_width, 40);
        EXPECT_LT(done_width, status_width - 30);
    }

    ASSERT_EQ(run.setup().wait(WAIT_MS), 0u) << "the window closes itself";
    const std::vector<std::string> log = run.log();
    EXPECT_EQ(phases(log), SUCCESSFUL_RUN);
    EXPECT_TRUE(contains(log, "theme: light (from AppsUseLightTheme)"));
    EXPECT_TRUE(contains(log, "installer url: " + server_.url("/static/windowed-signed.exe")));
    EXPECT_TRUE(contains(log, "verify: signed installer, Authenticode valid"));
    EXPECT_TRUE(contains(log, "install kind: first install"));
    EXPECT_TRUE(contains(log, run.launched_entry()));
    EXPECT_EQ(log.back(), "setup exiting");
    EXPECT_EQ(run.launch_record(), "cwd=" + narrow_text(run.install_dir()) + "\r\nsession=<unset>\r\nend\r\n");

    // It closes a little more than 2.2 s after the bar is full, not before.
    const std::vector<std::string> raw = run.raw_log();
    const auto done = std::find_if(raw.begin(), raw.end(), [](const std::string& line) {
        return line.ends_with("] phase -> Done");
    });
    ASSERT_NE(done, raw.end());
    const int closed_after = entry_time(raw.back()) - entry_time(*done);
    EXPECT_GE(closed_after, 2200);
    EXPECT_LT(closed_after, 8000);
}

TEST_F(WindowedSetup, FailureShowsTheReasonAndTryAgainStartsARunThatSucceeds)
{
    const ServedFile good(signed_copy(L"signed.exe"), L"windowed-signed.exe");
    const ServedFile unsigned_copy(signed_copy(L"unsigned.exe"), L"windowed-unsigned.exe");
    const struct {
        std::string name;
        std::string file;  // what the update server names at first
        std::string message;
    } cases[] = {
        {"missing", "windowed-missing.exe", "Download failed: server returned 404 Not Found."},
        {"unsigned", "windowed-unsigned.exe",
         "The downloaded installer did not pass verification: it is not signed. It was not run. "
         "Please try again later."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_server::reset(server_);
        point_manifest_at(c.file);

        UserRun run({});
        const HWND window = run.window();
        run.wait_for("phase -> Failed");
        park_pointer();
        {
            const Screenshot shot(window, "windowed-failure-" + c.name);
            SCOPED_TRACE(narrow_text(shot.file()));
            // "Installation failed", the message, the log path, two buttons.
            EXPECT_GT(shot.spread({60, 90, 580, 122}, ERROR_TITLE), 130) << "title in English";
            EXPECT_GE(shot.count_near({60, 138, 580, 168}, ERROR_TEXT), 60) << "message";
            EXPECT_GE(shot.count_near({40, 172, 600, 188}, LOG_TEXT), 30) << "log path";
            EXPECT_EQ(shot.at(RETRY_BUTTON.x - 30, RETRY_BUTTON.y), ACCENT) << "Try again";
            EXPECT_GE(shot.count_near({RETRY_BUTTON.x - 30, 196, RETRY_BUTTON.x + 30, 214}, 0xFFFFFF), 10)
                << "its label";
            EXPECT_GE(shot.count_near({CLOSE_BUTTON.x - 25, 196, CLOSE_BUTTON.x + 25, 214}, ACCENT), 10) << "Close";
            EXPECT_EQ(shot.run(TRACK_LEFT + 2, TRACK_ROW, ACCENT), 0) << "no progress bar";
        }

        // The cause goes away; the user tries again.
        point_manifest_at("windowed-signed.exe");
        click(window, RETRY_BUTTON);
        ASSERT_EQ(run.setup().wait(WAIT_MS), 0u) << "the second run succeeds and the window closes";

        const std::vector<std::string> log = run.log();
        const auto failed = std::find(log.begin(), log.end(), "FAILED: " + c.message);
        ASSERT_NE(failed, log.end());
        // The failed run ends in Failed, then the second run goes through;
        // the window's own entries (the taskbar's) may come in between.
        std::vector<std::string> failed_then_successful = {"Failed"};
        failed_then_successful.insert(failed_then_successful.end(), SUCCESSFUL_RUN.begin(), SUCCESSFUL_RUN.end());
        EXPECT_EQ(phases(log, size_t(failed - log.begin())), failed_then_successful);
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& e) { return e.starts_with("work dir: "); }), 2);
        EXPECT_TRUE(contains(log, run.launched_entry()));
        EXPECT_EQ(log.back(), "setup exiting");
        EXPECT_TRUE(run.launch_record().ends_with("end\r\n"));
    }
}

// The link breaks off in the middle of the download and the run fails;
// "Try again" takes up the bytes already here and asks only for the rest.
TEST_F(WindowedSetup, TryAgainAfterACutConnectionTakesUpTheBytesAlreadyHere)
{
    const ServedFile installer(signed_copy(L"signed-large.exe"), L"windowed-large.exe");
    const uint64_t size = read_file(signed_copy(L"signed-large.exe")).size();
    const std::string file = "path=/static/windowed-large.exe";
    const std::string etag = "&etag=%22v1%22";
    const auto serve = [&](bool cut) {
        test_server::reset(server_);
        point_manifest_at("windowed-large.exe");
        if (cut) {
            // The last chunk's connection breaks off after 2,000,000 bytes, and the server refuses the
            // rest, which is too small for an idle connection to split off.
            test_server::add_rule(server_, file + "&range_from=16777216&drop_after=2000000" + etag);
            test_server::add_rule(server_, file + "&range_from=18777216&status=503");
        }
        test_server::add_rule(server_, file + etag);
    };
    serve(true);
    UserRun run({});
    const HWND window = run.window();
    run.wait_for("phase -> Failed");
    serve(false);
    click(window, RETRY_BUTTON);
    ASSERT_EQ(run.setup().wait(WAIT_MS), 0u) << "the second run succeeds and the window closes";

    const std::vector<std::string> log = run.log();
    const auto failed = std::find(
        log.begin(), log.end(), "FAILED: Download failed: server stopped honouring ranges (503 Service Unavailable)");
    ASSERT_NE(failed, log.end());
    const size_t second_run = size_t(failed - log.begin()) + 2;
    EXPECT_EQ(phases(log, second_run), SUCCESSFUL_RUN);
    EXPECT_TRUE(contains(log, "resuming: 18777216 of " + std::to_string(size) + " bytes already here"));
    // The record since the retry: the manifest, the probe and the one missing range.
    const std::string record = test_server::recorded_requests(server_);
    size_t ranges = 0;
    for (size_t at = record.find("\r\nrange: "); at != std::string::npos; at = record.find("\r\nrange: ", at + 1))
        ++ranges;
    EXPECT_EQ(ranges, 2u) << record;
    EXPECT_NE(record.find("\r\nrange: bytes=0-0\r\n"), std::string::npos);
    EXPECT_NE(record.find("\r\nrange: bytes=18777216-" + std::to_string(size - 1) + "\r\n"), std::string::npos)
        << record;
    EXPECT_TRUE(contains(log, run.launched_entry()));
}

// What a screen reader finds on the real setup's failure view, and Try
// again pressed as it presses buttons (accDoDefaultAction): the cause gone,
// the new run installs and the window closes itself.
TEST_F(WindowedSetup, ScreenReaderReadsTheFailureAndTriesAgain)
{
    const ServedFile installer(signed_copy(L"signed.exe"), L"windowed-signed.exe");
    test_server::control(server_, "/_control/manifest?body=down&status=503");
    const std::string message = "The update server returned an unexpected status (503 Service Unavailable).";

    ComClient com;
    UserRun run({});
    const WinEventRecorder recorder(run.setup().pid());
    const HWND window = run.window();
    const ComPtr<IAccessible> client = client_object(window);
    ASSERT_TRUE(client);
    const std::vector<AccessibleNode> children = read_children_until(
        client.Get(), [](auto& now) { return find_child(now, "Installation failed").has_value(); }, WAIT_MS);
    EXPECT_EQ(describe(children),
              (std::vector<std::string>{"text \"Installation failed\"", "text \"" + message + "\"",
                                        "text \"Log: " + narrow_text(run.log_path()) + "\"",
                                        "button \"Try again\" focusable", "button \"Close\" focusable",
                                        "button \"Minimize\" focusable", "button \"Close\" focusable"}));
    ASSERT_TRUE(pump_messages_until([&] { return !recorder.of_kind(EVENT_SYSTEM_ALERT).empty(); }, WAIT_MS));
    EXPECT_EQ(recorder.of_kind(EVENT_SYSTEM_ALERT).back().name, message);

    const std::optional<AccessibleNode> try_again = find_child(children, "Try again");
    ASSERT_TRUE(try_again);
    test_server::reset(server_);
    point_manifest_at("windowed-signed.exe");
    ASSERT_EQ(press(client.Get(), try_again->child), S_OK);
    ASSERT_EQ(run.setup().wait(WAIT_MS), 0u) << "the second run succeeds and the window closes\n"
                                             << read_file(run.log_path());
    const std::vector<std::string> log = run.log();
    EXPECT_EQ(phases(log), (std::vector<std::string>{"Failed", "Downloading", "Installing", "Launching", "Done"}));
    EXPECT_TRUE(contains(log, run.launched_entry()));
    EXPECT_EQ(log.back(), "setup exiting");
}

// A Chinese system font where the setup looks for one.
class InstalledFont {
public:
    InstalledFont(const std::wstring& source, const std::wstring& name)
    {
        wchar_t windows[MAX_PATH];
        GetWindowsDirectoryW(windows, MAX_PATH);
        path_ = std::wstring(windows) + L"\\Fonts\\" + name;
        if (!CopyFileW(source.c_str(), path_.c_str(), FALSE))
            throw std::runtime_error("cannot install the font " + narrow_text(source));
    }
    ~InstalledFont() { DeleteFileW(path_.c_str()); }
    InstalledFont(const InstalledFont&) = delete;
    InstalledFont& operator=(const InstalledFont&) = delete;

private:
    std::wstring path_;
};

// A second setup started while one runs brings the running one's window to
// the front and leaves at once, without a line in its log.
TEST_F(WindowedSetup, ASecondSetupShowsTheFirstAndLeaves)
{
    const ServedFile installer(signed_copy(L"signed.exe"), L"windowed-signed.exe");
    point_manifest_at("windowed-signed.exe");
    test_server::add_rule(server_, "path=/static/windowed-signed.exe&rate=150000");
    UserRun first({});
    const HWND window = first.window();
    first.wait_for("phase -> Downloading");
    // A window of the test's own comes to the front meanwhile.
    const HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                       100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    ASSERT_EQ(GetForegroundWindow(), other);

    ChildProcess second(product_exe(), {});
    EXPECT_EQ(second.wait(WAIT_MS), 0u);
    // The window system hands the foreground over in its own time.
    for (int waited = 0; waited < 100 && GetForegroundWindow() != window; ++waited)
        Sleep(20);
    EXPECT_EQ(GetForegroundWindow(), window);
    DestroyWindow(other);
    // The first ends as it would have alone: it installs and closes itself.
    EXPECT_EQ(first.setup().wait(WAIT_MS), 0u);
    for (const std::string& entry : first.log())
        EXPECT_EQ(entry.find("pid " + std::to_string(second.pid())), std::string::npos) << entry;
    EXPECT_TRUE(contains(first.log(), first.launched_entry()));
}

TEST_F(WindowedSetup, ChineseTextsWithAChineseSystemFontAndCloseEndsIt)
{
    const InstalledFont font(L"Z:\\usr\\share\\fonts\\truetype\\wqy\\wqy-microhei.ttc", L"simsun.ttc");
    test_server::control(server_, "/_control/manifest?body=down&status=503");

    UserRun run({});
    const HWND window = run.window();
    run.wait_for("phase -> Failed");
    park_pointer();
    {
        const Screenshot shot(window, "windowed-failure-chinese");
        SCOPED_TRACE(narrow_text(shot.file()));
        // "安装失败": four square glyphs, much narrower than "Installation failed".
        const int title = shot.spread({60, 90, 580, 122}, ERROR_TITLE);
        EXPECT_GT(title, 60);
        EXPECT_LT(title, 110);
        EXPECT_GE(shot.count_near({60, 138, 580, 168}, ERROR_TEXT), 60) << "the message (English)";
        EXPECT_EQ(shot.at(RETRY_BUTTON.x - 30, RETRY_BUTTON.y), ACCENT) << "重试";
    }
    click(window, CLOSE_BUTTON);
    ASSERT_EQ(run.setup().wait(10000), 0u) << "Close ends the setup";

    const std::vector<std::string> log = run.log();
    EXPECT_TRUE(contains(log, "fonts: cjk=true (strings render in Chinese)"));
    EXPECT_TRUE(contains(log, "FAILED: The update server returned an unexpected status (503 Service Unavailable)."));
    EXPECT_EQ(log.back(), "setup exiting");
}

TEST_F(WindowedSetup, ClosingTheOpenGlWindowDuringTheDownloadEndsAtOnce)
{
    const ServedFile installer(signed_copy(L"signed.exe"), L"windowed-signed.exe");
    point_manifest_at("windowed-signed.exe");
    test_server::add_rule(server_, "path=/static/windowed-signed.exe&rate=4000&etag=%22v1%22");  // minutes

    UserRun run({L"renderer=opengl"});
    const HWND window = run.window();
    run.wait_for("phase -> Downloading");
    for (int waited = 0; waited < 250 && !file_exists(run.partial_state()); ++waited)
        Sleep(20);
    ASSERT_TRUE(file_exists(run.partial_state())) << "the first bytes were never recorded";
    const ULONGLONG clicked = GetTickCount64();
    click(window, CLOSE_GLYPH);
    ASSERT_EQ(run.setup().wait(10000), 0u);
    // At once: the download would take minutes. Of the time allowed, about
    // 2 s are Wine's, which waits that long for a window manager to confirm
    // that the destroyed window is gone, and Xvfb has none.
    EXPECT_LT(GetTickCount64() - clicked, 4500u) << "ends at once";

    // Nothing of the abandoned run writes after the last entry.
    Sleep(1500);
    const std::vector<std::string> log = run.log();
    EXPECT_TRUE(contains(log, "renderer pinned on the command line: gl/OpenGL (frameless)"));
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& e) { return e.starts_with("renderer attempt: "); }), 1);
    EXPECT_EQ(phases(log), std::vector<std::string>{"Downloading"});
    EXPECT_EQ(log.back(), "setup exiting");
    EXPECT_FALSE(file_exists(run.install_dir())) << "nothing was installed";
    EXPECT_TRUE(file_exists(run.partial_state())) << "the partial download is kept for the next run";
}

TEST_F(WindowedSetup, WarpPinFailsWithTheDisplayFailureBox)
{
    UserRun run({L"renderer=warp"});
    const HWND box = wait_for_message_box(run.setup().pid(), WAIT_MS);
    ASSERT_NE(box, nullptr);
    const std::string text = narrow_text(message_box_text(box));
    dismiss_message_box(box);
    ASSERT_EQ(run.setup().wait(WAIT_MS), 0u);

    EXPECT_TRUE(text.starts_with("这台电脑的图形环境无法显示安装界面。")) << text;
    EXPECT_NE(text.find("below.\n\ngpu/D3D12 software (WARP): no software (WARP) adapter present\n\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(narrow_text(run.log_path()))) << text;
    const std::vector<std::string> log = run.log();
    EXPECT_TRUE(contains(log, "renderer pinned on the command line: gpu/D3D12 software (WARP)"));
    EXPECT_TRUE(contains(log, "renderer gpu/D3D12 software (WARP) failed: no software (WARP) adapter present"));
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](auto& e) { return e.starts_with("work dir: "); }))
        << "no window, no run";
    ASSERT_GE(log.size(), 2u);
    EXPECT_TRUE(log.end()[-2].starts_with("FATAL: 这台电脑的图形环境无法显示安装界面。")) << read_file(run.log_path());
    EXPECT_EQ(log.back(), "setup exiting");
}

// A Windows without Direct3D 12 (or DXGI): the rung fails with the reason in
// the log, and the program lives on to say so.
TEST_F(WindowedSetup, MissingDirect3D12DllsFailTheirRungWithTheReason)
{
    for (const wchar_t* dll : {L"dxgi", L"d3d12"}) {
        const std::string name = narrow_text(dll) + ".dll";
        SCOPED_TRACE(name);
        // Wine leaves out a DLL whose override for the program is empty.
        RegistryFixture overrides(HKEY_CURRENT_USER,
                                  L"Software\\Wine\\AppDefaults\\CorvaneOnlineSetup.exe\\DllOverrides");
        overrides.set_string(dll, L"");
        UserRun run({L"renderer=d3d12"});
        const HWND box = wait_for_message_box(run.setup().pid(), WAIT_MS);
        ASSERT_NE(box, nullptr) << read_file(run.log_path());
        const std::string text = narrow_text(message_box_text(box));
        dismiss_message_box(box);
        ASSERT_EQ(run.setup().wait(WAIT_MS), 0u);

        const std::string reason =
            "Direct3D 12 is not available: " + name + " could not be loaded from the system folder: ";
        EXPECT_NE(text.find("gpu/D3D12: " + reason), std::string::npos) << text;
        const std::vector<std::string> log = run.log();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& e) {
            return e.starts_with("renderer gpu/D3D12 failed: " + reason) && e.ends_with("(os error 126)");
        })) << read_file(run.log_path());
        EXPECT_EQ(log.back(), "setup exiting");
    }
}

}  // namespace
}  // namespace corvane::testing
