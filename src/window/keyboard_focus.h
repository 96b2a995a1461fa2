// The setup window's keyboard, as a Windows user expects it: Tab and
// Shift+Tab move the focus between the view's controls, Enter or Space
// activates the focused one, Enter alone activates the view's default,
// Escape acts as the view's close. The focus ring shows only once a key was
// used, and a press of the pointer hides it again. Plain values: no toolkit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/window_values.h"

namespace corvane {

enum class Control : uint8_t {
    TryAgain,     // the failure view's "Try again"
    Close,        // the view's own "Close" button
    Minimise,     // the frameless window's minimise control
    WindowClose,  // the frameless window's close control
};

// The views the screen shows; the focus starts afresh whenever this changes.
enum class View : uint8_t { Working, ManualDone, Failure };

// What the view on screen offers the keyboard.
struct ViewControls {
    std::span<const Control> order;  // in tab order
    std::optional<Control> default_control;  // Enter with nothing focused
    Control escape = Control::WindowClose;  // what Escape activates
};

struct KeyboardFocus {
    std::optional<View> view;
    std::optional<Control> focused;
    bool ring_visible = false;
};

// The controls of `view`, the window controls included when `window_controls`.
ViewControls view_controls(View view, bool window_controls);

// Before a frame's keys: a view other than the last one starts with nothing
// focused and no ring.
void show_view(KeyboardFocus& focus, View view);

// One key on the view: moves the focus or returns the control it activates.
std::optional<Control> press_key(KeyboardFocus& focus, const ViewControls& controls, FocusKey key);

// The pointer was pressed: the ring hides until the next key.
void pointer_pressed(KeyboardFocus& focus);

// Whether `control` is drawn with the focus ring.
bool shows_ring(const KeyboardFocus& focus, Control control);

}  // namespace corvane
