/*
 * Plays one sequence of frames through accessible_events and compares the events told after each.
 * A single AccessibleTold carries what was already told from frame to frame, so each expectation
 * depends on the rows before it. The small builders make the elements, and the table supplies the
 * times, so nothing waits on a real clock.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "window/accessible_events.h"

namespace corvane {
namespace {

using testing::at;
using enum AccessibleEventKind;
using Elements = std::vector<AccessibleElement>;

AccessibleElement element(AccessibleRole role, const char* id, const char* name)
{
    AccessibleElement element;
    element.role = role;
    element.id = id;
    element.name = name;
    return element;
}

AccessibleElement text(const char* id, const char* name, bool alert = false)
{
    AccessibleElement text = element(AccessibleRole::Text, id, name);
    text.alert = alert;
    return text;
}

// The id is fixed and the name empty, so two bars differ only in their value.
AccessibleElement bar(const char* value)
{
    AccessibleElement bar = element(AccessibleRole::ProgressBar, "progress", "");
    bar.value = value;
    return bar;
}

AccessibleElement button(const char* id, const char* name)
{
    AccessibleElement button = element(AccessibleRole::Button, id, name);
    button.action = "Press";
    return button;
}

// One run of frames, as a screen reader hears it.
TEST(AccessibleEvents, TellWhatChangedAndNothingElse)
{
    const AccessibleElement minimise = button("min", "Minimize"), close = button("close", "Close");
    // The order matters: events name an element by its index here, so the alert message is 1, Try
    // again is 3 and the view's own Close is 4.
    const Elements failure = {text("title", "Installation failed"), text("message", "Download failed.", true),
                              text("log", "Log: C:\\t\\CorvaneOnlineSetup.log"), button("retry", "Try again"),
                              button("close-err", "Close"), minimise, close};
    Elements retry_focused = failure;
    retry_focused[3].focused = true;
    // Copied from the unfocused view, not from retry_focused, so that only one element has the
    // focus.
    Elements close_focused = failure;
    close_focused[4].focused = true;
    // Each expected event is a kind and an index into that row's elements, or nullopt when it
    // concerns the window as a whole. The bar's rows show the pacing: 6% at 0.5 s is still in the
    // first tenth and under a second after the start, so it is silent; 8% at 1.0 s is told because
    // a second has passed; 10% at 1.1 s is told after only 0.1 s because it enters a new tenth.
    const struct {
        const char* what;
        double time;
        Elements now;
        std::vector<AccessibleEvent> told;
    } frames[] = {
        {"the first frame: the elements came; a bar that comes is read with them", 0,
         {text("status", "Downloading…"), bar("1%"), minimise, close}, {{Reorder, std::nullopt}}},
        {"the same frame again", 0.016, {text("status", "Downloading…"), bar("1%"), minimise, close}, {}},
        {"the bar moves within a tenth, within a second", 0.5,
         {text("status", "Downloading…"), bar("6%"), minimise, close}, {}},
        {"a second after it was last told", 1.0, {text("status", "Downloading…"), bar("8%"), minimise, close},
         {{ValueChange, 1}}},
        {"it reaches another tenth at once", 1.1, {text("status", "Downloading…"), bar("10%"), minimise, close},
         {{ValueChange, 1}}},
        {"the status says something else", 1.2, {text("status", "Installing Corvane…"), bar("10%"), minimise, close},
         {{NameChange, 0}}},
        {"the failure view: elements came and went, the message is an alert", 1.3, failure,
         {{Reorder, std::nullopt}, {Alert, 1}}},
        {"Tab: the focus is on Try again", 1.4, retry_focused, {{Focus, 3}}},
        {"it stays there", 1.5, retry_focused, {}},
        {"Tab: on Close", 1.6, close_focused, {{Focus, 4}}},
        {"the view changes under the focus: it is on the window again", 1.7,
         {text("status", "Downloading…"), bar("0%"), minimise, close},
         {{Reorder, std::nullopt}, {Focus, std::nullopt}}},
        {"the failure view once more: its alert again", 1.8, failure, {{Reorder, std::nullopt}, {Alert, 1}}},
    };
    // Declared outside the loop on purpose: a fresh one per frame would make every frame look like
    // the first. Adding or moving a row can change what later rows should expect.
    AccessibleTold told;
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.what);
        EXPECT_EQ(accessible_events(told, frame.now, at(frame.time)), frame.told);
    }
}

}  // namespace
}  // namespace corvane
