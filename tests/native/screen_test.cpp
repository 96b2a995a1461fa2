/*
 * Draws the setup screen without a window and checks what each frame reports: actions, accessible
 * elements, fitted text and the bytes of the picture. The fixture's fields are the screen's
 * inputs; frame() hands them to draw_screen and keeps the result in drawn_, and gesture(), key()
 * and shown() are all built on frame(). Order matters within a test, because ImGui remembers the
 * pointer and focus_ remembers the keys from one frame to the next. The opaque_window flag
 * outlives the fixture, so tests whose result depends on the window controls set it themselves.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "base/process_flags.h"
#include "log/setup_log.h"
#include "platform/frame_picture.h"
#include "window/embedded_assets.h"
#include "window/screen.h"
#include "test_support.h"

namespace corvane {
namespace {

// A toolkit context without a window: fonts from the embedded UI font at one
// pixel per point, a 640 x 330 display.
class Screen : public ::testing::Test {
protected:
    void SetUp() override
    {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window settings, so one run cannot
        // affect the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(640, 330);
        // ImGui wants a frame time above zero; a fixed one also keeps frames independent of the
        // clock.
        io.DeltaTime = 1.0f / 60;
        build_text_fonts(*io.Fonts, {embedded::UI_FONT_FILE, nullptr}, 1.0f, all_screen_texts(DisplayLanguage::English),
                         fonts_);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Asking for the pixels makes ImGui build the font atlas, which must be done before the
        // first NewFrame. The pixels themselves are not used.
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
        state_ = new_setup_state();
    }
    // The context owns the font atlas, so font pointers taken from fonts_ end here as well.
    void TearDown() override { ImGui::DestroyContext(context_); }

    float width_of(float size, std::string_view text) const
    {
        const ImFont* font = fonts_.at(size);
        // FLT_MAX and a wrap width of 0 measure the text as one unbroken line. The end pointer is
        // passed because a string_view need not end in a NUL.
        return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
    }

    // One frame with the pointer at `mouse`, the button down or not.
    ScreenActions frame(ImVec2 mouse, bool down, Phase phase = Phase::Failed, std::span<const FocusKey> keys = {})
    {
        ImGuiIO& io = ImGui::GetIO();
        // Pointer and button are set before NewFrame, which compares them with the previous frame
        // to find clicks and drags.
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        // The window covers the display from its origin, so pointer positions in the tests are
        // also positions on the card.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        // NoMove stops ImGui from dragging its own window along when a test pulls at the card,
        // which would shift every later position.
        ImGui::Begin("screen", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ScreenInputs inputs;
        inputs.phase = phase;
        inputs.progress = progress_;
        inputs.glow_alpha = glow_alpha_;
        inputs.launch_manually = launch_manually_;
        inputs.state = state_.get();
        inputs.colours = &palette();
        inputs.fonts = &fonts_;
        // Given by pointer: keys handled in this frame move focus_, and the next frame goes on
        // from there.
        inputs.focus = &focus_;
        inputs.keys = keys;
        inputs.pressed = pressed_;
        drawn_ = draw_screen(ImVec2(0, 0), io.DisplaySize, inputs);
        ImGui::End();
        // Render completes the draw data that the picture test fetches with GetDrawData after the
        // frame.
        ImGui::Render();
        return drawn_.actions;
    }

    // Press at `from`, move to `to`, release; what each frame reported, merged.
    ScreenActions gesture(ImVec2 from, ImVec2 to, Phase phase = Phase::Failed)
    {
        ScreenActions merged;
        const auto merge = [&](const ScreenActions& a) {
            merged.retry |= a.retry;
            merged.close |= a.close;
            merged.minimise |= a.minimise;
            merged.start_drag |= a.start_drag;
        };
        // ImGui looks for the window under the pointer in NewFrame, among windows it already
        // knows, so a frame with the button up precedes the press.
        merge(frame(from, false, phase));
        merge(frame(from, true, phase));
        merge(frame(to, true, phase));
        // The button is held for a second frame at the target, so a drag reported one frame after
        // the move is still merged in.
        merge(frame(to, true, phase));
        merge(frame(to, false, phase));
        return merged;
    }

    // One frame with a key pressed, the pointer away from the card.
    ScreenActions key(FocusKey key, Phase phase = Phase::Failed)
    {
        const FocusKey keys[] = {key};
        // -FLT_MAX is ImGui's value for having no pointer, so no button is hovered and whatever is
        // reported comes from the key.
        return frame(ImVec2(-FLT_MAX, -FLT_MAX), false, phase, keys);
    }

    // One frame with the pointer away, for what it shows.
    const ScreenFrame& shown(Phase phase)
    {
        frame(ImVec2(-FLT_MAX, -FLT_MAX), false, phase);
        // Refers to drawn_, which the next frame overwrites; anything needed longer has to be
        // copied.
        return drawn_;
    }

    ImGuiContext* context_ = nullptr;
    float progress_ = 0.4f;
    uint8_t glow_alpha_ = 0;
    bool launch_manually_ = false;
    // Ids of buttons pressed through assistive technology. They stay set until a test replaces
    // them, so each frame in between sees the press.
    std::vector<std::string> pressed_;
    ScreenFrame drawn_;
    KeyboardFocus focus_;
    TextFonts fonts_;
    std::shared_ptr<SetupState> state_;
};

TEST_F(Screen, StatusLineShrinksToFitDownTo14)
{
    const std::string status = "Installed — open Corvane manually";
    // 552 points is also the width of the progress track in the picture test below.
    EXPECT_EQ(fit_text_size(fonts_, status, 18, 552), 18.0f) << "fits the card";

    // A width between the text at 17 and at 18 points: 17 is chosen.
    const float narrow = (width_of(17, status) + width_of(18, status)) / 2;
    EXPECT_EQ(fit_text_size(fonts_, status, 22, narrow), 17.0f);
    // Too wide even at 14: drawn at 14 anyway.
    EXPECT_EQ(fit_text_size(fonts_, status, 22, 50), 14.0f);
    // Spare room does not enlarge the text: 22 is asked for and 22 comes back.
    EXPECT_EQ(fit_text_size(fonts_, "Downloading…", 22, 552), 22.0f);
}

TEST_F(Screen, FailureMessageTakesTwoLinesAtMost)
{
    const ImFont* font = fonts_.at(13);
    const float width = 520;

    EXPECT_EQ(failure_message_lines(font, "Download failed: timed out", width),
              std::vector<std::string>{"Download failed: timed out"});

    // Thirty repeats are far more than two lines of 520 points hold, which forces the cut.
    std::string long_message = "Failed to download the installer:";
    for (int i = 0; i < 30; ++i)
        long_message += " the connection was reset by the peer";
    const std::vector<std::string> lines = failure_message_lines(font, long_message, width);
    ASSERT_EQ(lines.size(), 2u);
    // The first line must be the untouched start of the message; the ellipsis belongs to the
    // second.
    EXPECT_TRUE(long_message.starts_with(lines[0]));
    EXPECT_TRUE(lines[1].ends_with("…"));
    for (const std::string& line : lines)
        EXPECT_LE(font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, line.c_str()).x, width) << line;

    // Exactly two lines' worth: nothing cut.
    std::string two_lines = "Installer verification failed:";
    // Tries the text with one phrase more and stops once that needs a second line. The phrase is
    // then really added, so the result just spills over and the second line has room to spare.
    while (failure_message_lines(font, two_lines + " the signature does not match", width).size() < 2)
        two_lines += " the signature does not match";
    two_lines += " the signature does not match";
    const std::vector<std::string> whole = failure_message_lines(font, two_lines, width);
    ASSERT_EQ(whole.size(), 2u);
    // The line break takes the place of one space, so joining the lines with a space must restore
    // the message.
    EXPECT_EQ(whole[0] + " " + whole[1], two_lines);

    // One unbroken word longer than the line is cut inside the word.
    const std::vector<std::string> word = failure_message_lines(font, std::string(400, 'W'), width);
    ASSERT_EQ(word.size(), 2u);
    EXPECT_TRUE(word[1].ends_with("…"));
}

TEST_F(Screen, LogLineIsCutWithAnEllipsis)
{
    const ImFont* font = fonts_.at(11.5f);
    const std::string short_line = "Log: C:\\Users\\ann\\AppData\\Local\\Temp\\CorvaneOnlineSetup.log";
    EXPECT_EQ(elide_line(font, short_line, 560), short_line);

    const std::string long_line = "Log: C:\\" + std::string(300, 'x') + "\\CorvaneOnlineSetup.log";
    const std::string cut = elide_line(font, long_line, 560);
    // Must hold before going on, because the next check subtracts the ellipsis's length from the
    // size of the string.
    ASSERT_TRUE(cut.ends_with("…"));
    // With the ellipsis removed, the rest has to be the beginning of the line: the cut is made at
    // the end, so the file name is what gets lost.
    EXPECT_TRUE(long_line.starts_with(cut.substr(0, cut.size() - std::string("…").size())));
    EXPECT_LE(font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, cut.c_str()).x, 560);
}

TEST_F(Screen, ButtonsAndTheDragArea)
{
    testing::ScopedTempDir temp;  // the failure view reads the log path
    // The buttons' centres lie 58 points either side of the card's middle at 320. The third point
    // is bare card, below and to the left of both.
    const ImVec2 try_again(320 - 58, 204.6f), close(320 + 58, 204.6f), card(100, 300);

    EXPECT_TRUE(gesture(try_again, try_again).retry);
    EXPECT_TRUE(gesture(close, close).close);
    const ScreenActions drag = gesture(card, ImVec2(card.x + 40, card.y + 10));
    EXPECT_TRUE(drag.start_drag);
    EXPECT_FALSE(drag.retry || drag.close);
    // Moves 40 across and 60 down, further than the drag above, so it is the start on a button
    // that prevents the drag and not a short distance.
    const ScreenActions from_button = gesture(try_again, ImVec2(try_again.x + 40, try_again.y + 60));
    EXPECT_FALSE(from_button.start_drag) << "pressing a button never moves the window";
    EXPECT_FALSE(gesture(card, card).start_drag) << "a click without moving is no drag";
    EXPECT_FALSE(gesture(try_again, try_again, Phase::Downloading).retry) << "no buttons while working";
}

TEST_F(Screen, WindowControlsOnlyWithoutTheSystemFrame)
{
    // Left and top edge plus 15 each, which gives (571, 29) for minimise and (611, 29) for close.
    const ImVec2 minimise(640 - 84 + 15, 14 + 15), close(640 - 44 + 15, 14 + 15);
    opaque_window.store(false);
    EXPECT_TRUE(gesture(minimise, minimise).minimise);
    EXPECT_TRUE(gesture(close, close).close);
    // The same points on the same fixture, so the flag alone makes the difference.
    opaque_window.store(true);
    EXPECT_FALSE(gesture(minimise, minimise).minimise);
    EXPECT_FALSE(gesture(close, close).close);
}

TEST_F(Screen, KeysWorkTheFailureView)
{
    testing::ScopedTempDir temp;
    opaque_window.store(false);
    EXPECT_TRUE(key(FocusKey::Enter).retry) << "Enter alone: Try again";
    EXPECT_TRUE(key(FocusKey::Escape).close);

    // Focus carries over from frame to frame. The first Tab lands on Try again and the second on
    // Close, a third goes on to minimise, and two Shift+Tab return over Close to Try again. Moving
    // the focus must not press anything.
    EXPECT_FALSE(key(FocusKey::Tab).retry);
    EXPECT_FALSE(key(FocusKey::Tab).close);
    // Kept in a variable because both checks concern one key press; calling key() again would
    // press Space twice.
    const ScreenActions space = key(FocusKey::Space);
    EXPECT_TRUE(space.close) << "Tab, Tab, Space: Close";
    EXPECT_FALSE(space.retry);
    key(FocusKey::Tab);
    EXPECT_TRUE(key(FocusKey::Enter).minimise) << "the title bar's minimise is in the tab order";
    key(FocusKey::ShiftTab);
    key(FocusKey::ShiftTab);
    EXPECT_TRUE(key(FocusKey::Space).retry) << "Shift+Tab went back to Try again";

    // Several keys in one frame act in order.
    const FocusKey tab_tab_space[] = {FocusKey::Tab, FocusKey::Tab, FocusKey::Space};
    // The focus stands on Try again at this point, from where two Tabs would reach minimise.
    // Cleared, they reach Close.
    focus_ = {};
    const ScreenActions three = frame(ImVec2(-FLT_MAX, -FLT_MAX), false, Phase::Failed, tab_tab_space);
    EXPECT_TRUE(three.close);
    EXPECT_FALSE(three.retry);

    // A click hides the ring; the buttons still work by pointer.
    EXPECT_TRUE(focus_.ring_visible);
    const ImVec2 try_again(320 - 58, 204.6f);
    EXPECT_TRUE(gesture(try_again, try_again).retry);
    EXPECT_FALSE(focus_.ring_visible);

    // While the run works, Escape closes the window and Enter does nothing.
    EXPECT_TRUE(key(FocusKey::Escape, Phase::Downloading).close);
    EXPECT_FALSE(key(FocusKey::Enter, Phase::Downloading).retry);
}

// What each view tells assistive technology: its texts, the bar with its
// value and its buttons, in painting order, where they are drawn.
TEST_F(Screen, DescribesWhatEachViewShows)
{
    testing::ScopedTempDir temp;
    opaque_window.store(false);
    const std::string log_line = "Log: " + display_path(log_file_path());
    state_->launch_manually.store(true);
    // Turns each element into one line, such as bar progress "" 40%, so a single comparison covers
    // role, id, name, value, alert mark and order.
    const auto summary = [](const ScreenFrame& drawn) {
        std::vector<std::string> lines;
        for (const AccessibleElement& e : drawn.elements) {
            const char* role = e.role == AccessibleRole::Text     ? "text"
                               : e.role == AccessibleRole::Button ? "button"
                                                                  : "bar";
            lines.push_back(std::string(role) + " " + e.id + " \"" + e.name + "\"" +
                            (e.value.empty() ? "" : " " + e.value) + (e.alert ? " alert" : ""));
        }
        return lines;
    };
    const std::vector<std::string> window_controls = {"button min \"Minimize\"", "button close \"Close\""};
    // The title bar's buttons are expected last, after everything the view itself paints.
    const auto with_controls = [&](std::vector<std::string> lines) {
        lines.insert(lines.end(), window_controls.begin(), window_controls.end());
        return lines;
    };

    EXPECT_EQ(summary(shown(Phase::Downloading)),
              with_controls({"text status \"Downloading…\"", "bar progress \"\" 40%"}));
    record_failure(*state_, "Download failed: server returned 404 Not Found.");
    EXPECT_EQ(summary(shown(Phase::Failed)),
              with_controls({"text title \"Installation failed\"",
                             "text message \"Download failed: server returned 404 Not Found.\" alert",
                             "text log \"" + log_line + "\"", "button retry \"Try again\"",
                             "button close-err \"Close\""}));
    progress_ = 1.0f;
    launch_manually_ = true;
    EXPECT_EQ(summary(shown(Phase::Done)), with_controls({"text status \"Installed — open Corvane manually\"",
                                                          "bar progress \"\" 100%", "button manual-close \"Close\""}));
    opaque_window.store(true);
    // The five elements of the frameless view less minimise and close: the status line, the bar
    // and manual-close.
    EXPECT_EQ(summary(shown(Phase::Done)).size(), 3u) << "the framed window has no window controls";

    // Each lies on the card where it is drawn: the status line centred on
    // its row, the buttons on theirs.
    for (const AccessibleElement& e : shown(Phase::Failed).elements) {
        EXPECT_GE(e.left, 0) << e.id;
        EXPECT_LE(e.right, 640) << e.id;
        EXPECT_LT(e.left, e.right) << e.id;
        EXPECT_LT(e.top, e.bottom) << e.id;
    }
    // Index 3 follows title, message and log line. The reference points into drawn_ and holds only
    // until shown() draws the Done view below.
    const AccessibleElement& retry = shown(Phase::Failed).elements[3];
    EXPECT_NEAR((retry.left + retry.right) / 2, 320 - 58, 0.5f);
    EXPECT_NEAR((retry.top + retry.bottom) / 2, 204.6f, 0.5f);
    const AccessibleElement& status = shown(Phase::Done).elements[0];
    EXPECT_NEAR((status.top + status.bottom) / 2, 115.5f, 0.5f);
}

TEST_F(Screen, ButtonsFollowAssistiveTechnology)
{
    testing::ScopedTempDir temp;
    opaque_window.store(false);
    // Reading the focus draws a frame of its own, but one without keys, so looking does not move
    // it.
    const auto focused = [&](Phase phase) {
        std::vector<std::string> ids;
        for (const AccessibleElement& e : shown(phase).elements) {
            if (e.focused)
                ids.push_back(e.id);
        }
        return ids;
    };
    EXPECT_EQ(focused(Phase::Failed), std::vector<std::string>{}) << "nothing focused before a key";
    key(FocusKey::Tab);
    EXPECT_EQ(focused(Phase::Failed), std::vector<std::string>{"retry"});
    key(FocusKey::Tab);
    EXPECT_EQ(focused(Phase::Failed), std::vector<std::string>{"close-err"});
    frame(ImVec2(100, 300), true);  // a click hides the ring; the focus stays where it was
    frame(ImVec2(100, 300), false);
    EXPECT_EQ(focused(Phase::Failed), std::vector<std::string>{"close-err"});

    // accDoDefaultAction is the click, on the view that shows the button.
    const struct {
        const char* id;
        Phase phase;
        bool retry, close, minimise;
    } presses[] = {
        {"retry", Phase::Failed, true, false, false},   {"close-err", Phase::Failed, false, true, false},
        {"min", Phase::Failed, false, false, true},     {"close", Phase::Downloading, false, true, false},
        {"retry", Phase::Downloading, false, false, false},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(std::string(p.id) + (p.phase == Phase::Failed ? " on the failure view" : " while working"));
        // Replaces the previous row's id, so one button is pressed at a time. The last row presses
        // retry on a view that does not show it, and nothing may happen.
        pressed_ = {p.id};
        const ScreenActions actions = shown(p.phase).actions;
        EXPECT_EQ(actions.retry, p.retry);
        EXPECT_EQ(actions.close, p.close);
        EXPECT_EQ(actions.minimise, p.minimise);
    }
}

// Frames that paint the same picture give the same bytes, and the window
// shows only frames whose bytes differ: a bar creeping by less than a
// pixel costs nothing, a pixel or a glow step costs one frame.
TEST_F(Screen, PictureChangesOnlyWithWhatIsSeen)
{
    const auto picture = [&](float progress, uint8_t glow) {
        progress_ = progress;
        glow_alpha_ = glow;
        shown(Phase::Downloading);
        // Taken straight after the frame, since ImGui's draw data is valid until the next
        // NewFrame.
        return frame_picture(*ImGui::GetDrawData(), ClearColour{0, 0, 0, 0});
    };
    // At 0.4 the bar ends at 0.4 * 552 = 220.8 pixels. A fifth of a pixel more is 221.0 and a
    // whole one 221.8; to the nearest pixel that is 221, 221 and 222.
    const float pixel = 1.0f / 552;  // of the 552-point track at one pixel per point
    const std::vector<std::byte> at_40 = picture(0.4f, 80);
    EXPECT_EQ(picture(0.4f, 80), at_40) << "the same frame again";
    EXPECT_EQ(picture(0.4f + pixel / 5, 80), at_40) << "a fifth of a pixel further";
    EXPECT_NE(picture(0.4f + pixel, 80), at_40) << "a pixel further";
    const std::vector<std::byte> glow_step = picture(0.4f, 81);
    EXPECT_NE(glow_step, at_40) << "the glow's next step";
    // No frame has been drawn since glow_step, so the draw data is the same and the clear colour
    // is all that differs.
    EXPECT_NE(frame_picture(*ImGui::GetDrawData(), ClearColour{0, 0, 0, 1}), glow_step) << "another clear colour";
}

}  // namespace
}  // namespace corvane
