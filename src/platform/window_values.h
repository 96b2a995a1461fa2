// The plain values the native window and the program hand each other:
// bitmaps, colours, the keys that move the focus, what the renderer reports
// about itself, the clear colour, what the taskbar button shows and what
// assistive technology is told. No toolkit and no system headers, so the
// program's own rules can use them anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// width x height pixels of 8-bit R, G, B, A, row by row, top row first.
struct Bitmap {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// 8-bit R, G, B, A, not premultiplied.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;

    bool operator==(const Rgba&) const = default;
};

// The system's colours that a high-contrast scheme sets.
struct SystemColours {
    Rgba window, window_text, highlight, highlight_text, button_face, button_text, grey_text;

    bool operator==(const SystemColours&) const = default;
};

enum class FocusKey : uint8_t { Tab, ShiftTab, Enter, Space, Escape };

struct OpenGlStrings {
    std::string vendor, renderer, version, glsl;
};

enum class GpuDeviceType { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

// A graphics adapter as the GPU layer reports it.
struct GpuAdapter {
    std::string backend;  // the graphics interface it runs on: "D3D12"
    GpuDeviceType device_type = GpuDeviceType::Other;
    std::string name;
    std::string driver;
};

struct ClearColour {
    float r, g, b, a;
};

enum class TaskbarState : uint8_t { Cleared, Indeterminate, Normal, Error };

inline constexpr uint32_t TASKBAR_TOTAL = 1000;  // the taskbar's value runs 0..1000

struct TaskbarProgress {
    TaskbarState state = TaskbarState::Cleared;
    uint32_t value = 0;  // of TASKBAR_TOTAL; with Normal and Error only

    bool operator==(const TaskbarProgress&) const = default;
};

// What assistive technology is told about one thing the window shows.
enum class AccessibleRole : uint8_t { Text, ProgressBar, Button };

struct AccessibleElement {
    AccessibleRole role = AccessibleRole::Text;
    std::string id;      // the same from frame to frame: the widget's identifier ("status", "retry")
    std::string name;    // what it says, in the window's language
    std::string value;   // a progress bar's "42%"
    std::string action;  // a button's default action ("Press")
    float left = 0, top = 0, right = 0, bottom = 0;  // pixels of the client area
    bool focused = false;  // a button that holds the keyboard focus
    bool alert = false;    // announced as an alert when it appears
};

enum class AccessibleEventKind : uint8_t {
    Focus,        // the keyboard focus moved to the element (or to the window itself)
    NameChange,   // the element says something else
    ValueChange,  // the progress bar's value
    Alert,        // the element appeared and must be read out at once
    Reorder,      // elements came or went
};

struct AccessibleEvent {
    AccessibleEventKind kind = AccessibleEventKind::Reorder;
    std::optional<size_t> element;  // index in the frame's elements; nullopt: the window itself

    bool operator==(const AccessibleEvent&) const = default;
};

// One frame as assistive technology sees it: what the window shows, and
// what to announce about the change from the frame before.
struct AccessibleFrame {
    std::vector<AccessibleElement> elements;
    std::vector<AccessibleEvent> events;
};

}  // namespace corvane
