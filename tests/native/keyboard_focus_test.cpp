/*
 * Drives the keyboard rules of the window as plain state, without opening one. A view is shown
 * first, its ordered list of controls is built, and keys are then pressed against both; each press
 * either moves the focus or reports a control to activate. The focus object carries the view, the
 * focused control and the ring's visibility between calls, so the order of presses decides the
 * outcome.
 */
#include <gtest/gtest.h>

#include <vector>

#include "window/keyboard_focus.h"

namespace corvane {
namespace {

using enum Control;
using enum FocusKey;

// One scripted run: the view to start from, the keys to press, and what must have happened by the
// end.
struct KeyCase {
    const char* name;
    View view;
    // True adds Minimise and WindowClose after the view's own buttons; false is the framed window,
    // which leaves them out of the Tab order.
    bool window_controls;
    std::vector<FocusKey> keys;
    std::vector<Control> activated;  // in order, one entry per key that activated something
    // Activating by Enter alone or by Escape leaves this as it was, so it can be empty although
    // something was activated.
    std::optional<Control> focused;  // afterwards
};

TEST(KeyboardFocus, KeysOnEachView)
{
    // The failure view has four stops in order: TryAgain, Close, Minimise, WindowClose. The fifth
    // Tab is therefore back on TryAgain, and when framed, with two stops, the third Tab already
    // is. Escape does not depend on the list: in the framed working view the list is empty, yet
    // Escape still gives WindowClose.
    const KeyCase cases[] = {
        {"Enter alone is Try again", View::Failure, true, {Enter}, {TryAgain}, std::nullopt},
        {"first Tab focuses Try again", View::Failure, true, {Tab}, {}, TryAgain},
        {"Tab, Enter", View::Failure, true, {Tab, Enter}, {TryAgain}, TryAgain},
        {"Tab, Tab, Space is Close", View::Failure, true, {Tab, Tab, Space}, {Close}, Close},
        {"Tab, Tab, Enter is Close", View::Failure, true, {Tab, Tab, Enter}, {Close}, Close},
        {"Tab reaches the window controls", View::Failure, true, {Tab, Tab, Tab, Space}, {Minimise}, Minimise},
        {"Tab wraps around", View::Failure, true, {Tab, Tab, Tab, Tab, Tab}, {}, TryAgain},
        {"Shift+Tab from nothing is the last", View::Failure, true, {ShiftTab, Enter}, {WindowClose}, WindowClose},
        {"Shift+Tab goes back", View::Failure, true, {Tab, Tab, ShiftTab}, {}, TryAgain},
        {"Shift+Tab wraps around", View::Failure, true, {Tab, ShiftTab}, {}, WindowClose},
        {"framed: no window controls", View::Failure, false, {Tab, Tab, Tab}, {}, TryAgain},
        {"Escape is Close", View::Failure, true, {Escape}, {Close}, std::nullopt},
        {"Escape is Close even with Try again focused", View::Failure, true, {Tab, Escape}, {Close}, TryAgain},
        {"Space with nothing focused does nothing", View::Failure, true, {Space}, {}, std::nullopt},
        {"manual done: Enter alone is Close", View::ManualDone, true, {Enter}, {Close}, std::nullopt},
        {"manual done: Escape is Close", View::ManualDone, false, {Escape}, {Close}, std::nullopt},
        {"manual done: first Tab is Close", View::ManualDone, true, {Tab, Tab}, {}, Minimise},
        {"working: Escape is the window's close", View::Working, true, {Escape}, {WindowClose}, std::nullopt},
        {"working, framed: Escape still closes", View::Working, false, {Escape}, {WindowClose}, std::nullopt},
        {"working: Enter alone does nothing", View::Working, true, {Enter}, {}, std::nullopt},
        {"working: Tab, Space minimises", View::Working, true, {Tab, Space}, {Minimise}, Minimise},
        {"working, framed: Tab has nothing to focus", View::Working, false, {Tab, Enter}, {}, std::nullopt},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object per case keeps focus from leaking from one script into the next.
        KeyboardFocus focus;
        show_view(focus, c.view);
        const ViewControls controls = view_controls(c.view, c.window_controls);
        std::vector<Control> activated;
        for (FocusKey key : c.keys) {
            // A key that only moves the focus, or does nothing, returns no control, so it adds no
            // entry to the list.
            if (const std::optional<Control> control = press_key(focus, controls, key))
                activated.push_back(*control);
        }
        EXPECT_EQ(activated, c.activated);
        EXPECT_EQ(focus.focused, c.focused);
    }
}

TEST(KeyboardFocus, RingShowsAfterAKeyUntilThePointerIsPressed)
{
    KeyboardFocus focus;
    show_view(focus, View::Failure);
    const ViewControls controls = view_controls(View::Failure, true);
    press_key(focus, controls, Tab);
    EXPECT_TRUE(shows_ring(focus, TryAgain));
    EXPECT_FALSE(shows_ring(focus, Close));

    // Focus and ring are separate: the pointer press clears only the ring, and the next Tab
    // continues from TryAgain to Close instead of starting over.
    pointer_pressed(focus);
    EXPECT_FALSE(shows_ring(focus, TryAgain)) << "a click hides the ring";
    EXPECT_EQ(focus.focused, TryAgain) << "but keeps the focus";
    press_key(focus, controls, Tab);
    EXPECT_TRUE(shows_ring(focus, Close));

    // Showing the current view again must change nothing, or a repeated call would take the focus
    // away from someone using the keyboard.
    show_view(focus, View::Failure);
    EXPECT_TRUE(shows_ring(focus, Close)) << "the same view keeps its focus";
    // Going through another view is what resets the focus, even though the run ends on the view it
    // started from.
    show_view(focus, View::Working);
    show_view(focus, View::Failure);
    EXPECT_EQ(focus.focused, std::nullopt) << "a new view starts with nothing focused";
    EXPECT_FALSE(focus.ring_visible);
}

}  // namespace
}  // namespace corvane
