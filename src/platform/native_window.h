// The native window the setup runs in: a window-system window with an
// OpenGL or Direct3D 12 renderer under the GUI toolkit, driven on the calling
// thread until it closes. A frame is shown only when its picture differs
// from the one on the screen; what each frame shows is also served to
// assistive technology as the application describes it. Implemented for
// Windows in src/platform/win32/native_window.cpp; the rest of the program
// sees only this interface.
#pragma once

#include <imgui.h>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/window_values.h"

namespace corvane {

enum class GraphicsApi { OpenGl, D3D12 };

// Picks the GPU layer's adapter from those present, or says why none fits.
using AdapterSelector = Result<size_t> (*)(std::span<const GpuAdapter> adapters);

struct WindowSettings {
    std::string title;
    float width = 0.0f, height = 0.0f;  // points; the window system applies the display scale
    bool decorated = true;              // the system frame
    bool transparent = false;           // per-pixel transparent background
    const Bitmap* icon = nullptr;
    GraphicsApi api = GraphicsApi::OpenGl;
    AdapterSelector adapter_selector = nullptr;  // D3D12 only; nullptr: the default adapter
};

// Uploads and releases textures on the window's renderer. Every texture is
// filtered linearly and clamped at its edges; one given more than one level
// is mip-mapped between them.
struct TextureService {
    void* renderer = nullptr;
    ImTextureID (*upload)(void* renderer, std::span<const Bitmap> levels) = nullptr;
    void (*release)(void* renderer, ImTextureID texture) = nullptr;
};

// A texture on the window's renderer, released when destroyed.
class Texture {
public:
    Texture() = default;
    Texture(TextureService* service, ImTextureID id) : service_(service), id_(id) {}
    Texture(Texture&& other) noexcept : service_(other.service_), id_(other.id_) { other.service_ = nullptr; }
    Texture& operator=(Texture&& other) noexcept
    {
        if (this != &other) {
            reset();
            service_ = other.service_;
            id_ = other.id_;
            other.service_ = nullptr;
        }
        return *this;
    }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture() { reset(); }

    ImTextureID id() const { return id_; }

private:
    void reset()
    {
        if (service_)
            service_->release(service_->renderer, id_);
        service_ = nullptr;
    }
    TextureService* service_ = nullptr;
    ImTextureID id_{};
};

// What the application is created with: the toolkit's context is current,
// and the renderer is up.
struct CreationContext {
    float pixels_per_point = 1.0f;
    std::optional<OpenGlStrings> opengl;  // with an OpenGL context
    std::optional<GpuAdapter> gpu;        // with the GPU layer
    TextureService* textures = nullptr;   // valid until the application is destroyed
    std::optional<SystemColours> high_contrast;  // the system's colours while high contrast is on
};

// One frame, as the application sees it: the scale, what happened since the
// last frame, and the commands it gives the window. Commands take effect at
// the end of the frame.
struct FrameContext {
    float pixels_per_point = 1.0f;
    std::vector<FocusKey> keys;  // the focus keys pressed since the last frame, in order
    std::vector<std::string> pressed;  // the buttons assistive technology pressed since the last frame, by id
    std::optional<SystemColours> high_contrast;  // the system's colours while high contrast is on
    std::optional<std::chrono::milliseconds> repaint_after;  // another frame at most this far ahead
    bool close = false;
    bool minimise = false;
    bool start_drag = false;  // the card is being dragged: the window follows the pointer
    std::optional<TaskbarProgress> taskbar;  // what the taskbar button shows from now on
    // What the frame shows for assistive technology, and what to announce;
    // absent when nothing was drawn (the window is minimised).
    std::optional<AccessibleFrame> accessible;
};

// The application as the window drives it. All three run on the window's
// thread; destroying the object (the closures) releases the application
// before the renderer goes away.
struct WindowApp {
    // Before each frame: true when the application rebuilt the toolkit's
    // font atlas, which the renderer then uploads again.
    std::function<bool(float pixels_per_point)> prepare_frame;
    std::function<void(FrameContext& frame)> update;
    std::function<ClearColour()> clear_colour;
    // Whenever the taskbar button changes state (not on every value):
    // what it shows now, or why the system refused it.
    std::function<void(const TaskbarProgress& shown, const Status& result)> taskbar_changed;
};

// Why the GPU layer fails its attempt when the frame it was given to probe
// came back holding only the clear colour: the device runs, but draws nothing
// of the toolkit's (Wine's Direct3D 12 on some drivers).
inline constexpr std::string_view BLANK_PROBE_FRAME =
    "renderer check: blank (the probe frame held only the clear colour)";

// Called once the window and its renderer exist; on the GPU layer, only
// after a probe frame showed that it draws.
using AppCreator = std::function<WindowApp(CreationContext& context)>;

// Opens the window, creates the application and runs it until the window
// closes: success. A failure carries the description of what could not be
// created or driven; it may come after the application was created.
Status run_native_window(const WindowSettings& settings, const AppCreator& create_application);

// Ends the window system once no more windows will be opened.
void close_window_system();

}  // namespace corvane
