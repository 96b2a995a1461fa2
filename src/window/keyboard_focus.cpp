#include "window/keyboard_focus.h"

#include <algorithm>

namespace corvane {
namespace {

constexpr Control FAILURE_CONTROLS[] = {Control::TryAgain, Control::Close, Control::Minimise, Control::WindowClose};
constexpr Control MANUAL_DONE_CONTROLS[] = {Control::Close, Control::Minimise, Control::WindowClose};
constexpr Control WORKING_CONTROLS[] = {Control::Minimise, Control::WindowClose};
constexpr size_t WINDOW_CONTROL_COUNT = 2;  // always the last two

std::span<const Control> with_window_controls(std::span<const Control> all, bool window_controls)
{
    return window_controls ? all : all.first(all.size() - WINDOW_CONTROL_COUNT);
}

// The control `step` places after (or before) the focused one, wrapping
// around; from nothing focused, the first (or the last).
Control next_control(std::span<const Control> order, std::optional<Control> focused, bool backwards)
{
    const auto at = focused ? std::find(order.begin(), order.end(), *focused) : order.end();
    if (at == order.end())
        return backwards ? order.back() : order.front();
    const size_t index = size_t(at - order.begin());
    return order[backwards ? (index + order.size() - 1) % order.size() : (index + 1) % order.size()];
}

}  // namespace

ViewControls view_controls(View view, bool window_controls)
{
    switch (view) {
    case View::Failure:
        return {with_window_controls(FAILURE_CONTROLS, window_controls), Control::TryAgain, Control::Close};
    case View::ManualDone:
        return {with_window_controls(MANUAL_DONE_CONTROLS, window_controls), Control::Close, Control::Close};
    case View::Working:
        break;
    }
    // While a run works Escape does what the title bar's close does.
    return {with_window_controls(WORKING_CONTROLS, window_controls), std::nullopt, Control::WindowClose};
}

void show_view(KeyboardFocus& focus, View view)
{
    if (focus.view != view)
        focus = KeyboardFocus{.view = view};
}

std::optional<Control> press_key(KeyboardFocus& focus, const ViewControls& controls, FocusKey key)
{
    focus.ring_visible = true;
    // A control the view no longer has (the window gained its system frame) holds no focus.
    if (focus.focused && std::find(controls.order.begin(), controls.order.end(), *focus.focused) == controls.order.end())
        focus.focused.reset();

    switch (key) {
    case FocusKey::Tab:
    case FocusKey::ShiftTab:
        if (!controls.order.empty())
            focus.focused = next_control(controls.order, focus.focused, key == FocusKey::ShiftTab);
        return std::nullopt;
    case FocusKey::Enter:
        return focus.focused ? focus.focused : controls.default_control;
    case FocusKey::Space:
        return focus.focused;
    case FocusKey::Escape:
        return controls.escape;
    }
    return std::nullopt;
}

void pointer_pressed(KeyboardFocus& focus)
{
    focus.ring_visible = false;
}

bool shows_ring(const KeyboardFocus& focus, Control control)
{
    return focus.ring_visible && focus.focused == control;
}

}  // namespace corvane
