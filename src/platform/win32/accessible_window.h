// The window as assistive technology reads it, through the system's own
// accessibility interface (MSAA): a request for the client area's object
// (WM_GETOBJECT) is answered with an IAccessible of the program's own that
// serves the last frame's description (a dialog whose children are the
// texts, the progress bar and the buttons), and the changes the program
// announces are raised as WinEvents. Windows' UI Automation clients read it
// through their MSAA proxy. Everything runs on the window's thread, in its
// COM apartment: cross-process calls arrive there while it waits for input.
#pragma once

#include "platform/win32/win32.h"

#include <oleacc.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_values.h"

namespace corvane::platform {

// What the accessible object serves; it outlives the window when a client
// still holds the object, which then answers that it is gone.
struct AccessibleScreen {
    HWND window = nullptr;  // null once the window is gone
    std::string name;       // the window's
    std::vector<AccessibleElement> elements;
    std::vector<std::string> pressed;  // buttons pressed by accDoDefaultAction, by id, not yet taken
    std::function<void()> wake;        // a button was pressed: the window draws a frame soon
};

struct AccessibleWindow {
    std::shared_ptr<AccessibleScreen> screen;
    Microsoft::WRL::ComPtr<IAccessible> object;  // made on the first request
};

void start_accessible_window(AccessibleWindow& accessible, HWND window, std::string name, std::function<void()> wake);

// The answer to WM_GETOBJECT: the program's object for the client area;
// nullopt for every other object, which the window's default procedure
// answers (also when oleacc cannot be loaded from the system folder).
std::optional<LRESULT> answer_object_request(AccessibleWindow& accessible, WPARAM flags, LPARAM object_id);

// Serves the frame's elements from now on and raises its events.
void show_accessible_frame(AccessibleWindow& accessible, AccessibleFrame frame);

// The buttons pressed through assistive technology since the last call, by id.
std::vector<std::string> take_pressed_buttons(AccessibleWindow& accessible);

// Cuts every client off the object: the window is going.
void stop_accessible_window(AccessibleWindow& accessible);

}  // namespace corvane::platform
