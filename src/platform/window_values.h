// The plain values the native window and the program hand each other:
// bitmaps, the keys that move the focus, what the renderer reports about
// itself, the clear colour and what the taskbar button shows. No toolkit and
// no system headers, so the program's own rules can use them anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// width x height pixels of 8-bit R, G, B, A, row by row, top row first.
struct Bitmap {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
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

}  // namespace corvane
