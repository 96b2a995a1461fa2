// The native window on Windows: GLFW for the window and its events, the
// toolkit's OpenGL 3 or Direct3D 12 backend for drawing, the system's
// accessibility interface for assistive technology.
//
// The toolkit runs in window pixels (on Windows GLFW's window coordinates
// are pixels); the application places its points by the monitor's content
// scale and rasterises its fonts at their real pixel size.
#include "platform/native_window.h"

#include "platform/desktop.h"
#include "platform/frame_picture.h"
#include "platform/win32/accessible_window.h"
#include "platform/win32/com_apartment.h"
#include "platform/win32/d3d12_renderer.h"
#include "platform/win32/system_libraries.h"
#include "platform/win32/taskbar_button.h"

// The toolkit's loader declares the OpenGL functions; GLFW must not bring
// the system's GL header in beside it.
#include <imgui_impl_opengl3_loader.h>
#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <imgui_impl_dx12.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <utility>

namespace corvane {
namespace {

// OpenGL 1.2 names the toolkit's trimmed loader leaves out.
constexpr GLenum CLAMP_TO_EDGE = 0x812F;
constexpr GLenum TEXTURE_MAX_LEVEL = 0x813D;
constexpr GLenum LINEAR_MIPMAP_LINEAR = 0x2703;
constexpr GLenum UNPACK_ALIGNMENT = 0x0CF5;
constexpr GLenum VENDOR = 0x1F00;
constexpr GLenum RENDERER = 0x1F01;
constexpr GLenum SHADING_LANGUAGE_VERSION = 0x8B8C;

// After input on a still view, a few frames more: the toolkit reports a
// hover or a release a frame after the event that caused it.
constexpr int FRAMES_AFTER_INPUT = 3;
// How often a still view looks at the pointer while it waits (see the wait).
constexpr double POINTER_CHECK_SECONDS = 0.25;
constexpr std::chrono::milliseconds SETTLING_FRAME_INTERVAL{16};
// The window's property that leads its procedure to the attempt's OpenWindow.
constexpr const wchar_t* WINDOW_PROPERTY = L"corvane.open-window";

std::string glfw_error()
{
    const char* description = nullptr;
    glfwGetError(&description);
    return description ? description : "unknown window-system error";
}

std::string gl_string(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

ImTextureID upload_gl_texture(void*, std::span<const Bitmap> levels)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels.size() > 1 ? LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, 0x2802 /* GL_TEXTURE_WRAP_S */, CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, 0x2803 /* GL_TEXTURE_WRAP_T */, CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, TEXTURE_MAX_LEVEL, GLint(levels.size()) - 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(UNPACK_ALIGNMENT, 4);
    for (size_t level = 0; level < levels.size(); ++level)
        glTexImage2D(GL_TEXTURE_2D, GLint(level), GL_RGBA, GLsizei(levels[level].width),
                     GLsizei(levels[level].height), 0, GL_RGBA, GL_UNSIGNED_BYTE, levels[level].rgba.data());
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture));
}

void release_gl_texture(void*, ImTextureID texture)
{
    const GLuint name = GLuint(reinterpret_cast<intptr_t>(texture));
    glDeleteTextures(1, &name);
}

// Moves the window with the pointer while the card is dragged: the point of
// the card that was pressed stays under the pointer. The window follows the
// pointer's absolute position, so no movement is ever counted twice, and the
// toolkit sees the button's release like any other.
void follow_pointer(GLFWwindow* window)
{
    const ImVec2 pressed_at = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];  // in the window
    POINT pointer{};
    if (GetCursorPos(&pointer))
        glfwSetWindowPos(window, pointer.x - int(pressed_at.x), pointer.y - int(pressed_at.y));
}

// GLFW loads an XInput DLL for game controllers and unloads it in
// glfwTerminate, just before the process ends. Under Wine the unload stops
// XInput's update thread, and the process then ends while that thread is
// still on its way out: Wine's process end interrupts the thread's own exit,
// which crashes the process (SIGSEGV after "setup exiting", about 1 windowed
// run in 12). Pinned, the DLL stays; its thread waits and ends with the
// process like every other. Only modules GLFW has already loaded are pinned.
void keep_xinput_loaded()
{
    for (const wchar_t* name :
         {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll", L"xinput1_2.dll", L"xinput1_1.dll"}) {
        HMODULE module = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module);
    }
}

// Before the application starts on the GPU layer: one frame of the toolkit's
// own drawing is rendered and read back. A filled rectangle samples the font
// atlas like every text and shape of the screen; a device that drops it
// would leave the user an empty window for the whole run.
Status check_gpu_draws(platform::D3d12Renderer& d3d12)
{
    ImGui_ImplDX12_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize, IM_COL32_WHITE);
    ImGui::Render();
    const Result<bool> drawn = platform::probe_d3d12(d3d12, ImGui::GetDrawData(), ClearColour{0, 0, 0, 1});
    if (!drawn.ok())
        return drawn.failure();
    if (!drawn.value())
        return Failure{std::string(BLANK_PROBE_FRAME)};
    return {};
}

// What the window system reported since the last frame.
struct WindowEvents {
    std::vector<FocusKey> keys;     // the focus keys pressed, in order
    bool changed = false;           // anything a frame could look different for
    bool settings_changed = false;  // the system's settings (high contrast among them)
    // The window's contents were lost, resized or drawn with fonts since
    // rebuilt: the next frame is shown whatever it paints.
    bool repaint = true;
};

WindowEvents& events_of(GLFWwindow* window)
{
    return *static_cast<WindowEvents*>(glfwGetWindowUserPointer(window));
}

void note_change(GLFWwindow* window)
{
    events_of(window).changed = true;
}

// The focus keys as the window system reports them. Read from the toolkit's
// key state instead, a key pressed and released between two frames (the
// window waits for input while nothing moves) would be missed.
void collect_focus_key(GLFWwindow* window, int key, int, int action, int mods)
{
    note_change(window);
    std::vector<FocusKey>* keys = &events_of(window).keys;
    // With Ctrl, Alt or the Windows key the combination belongs to the system (Alt+F4).
    if (action == GLFW_RELEASE || (mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER)))
        return;
    if (key == GLFW_KEY_TAB)  // held down, it moves on
        keys->push_back(mods & GLFW_MOD_SHIFT ? FocusKey::ShiftTab : FocusKey::Tab);
    else if (action == GLFW_REPEAT)
        return;
    else if (key == GLFW_KEY_ENTER || key == GLFW_KEY_KP_ENTER)
        keys->push_back(FocusKey::Enter);
    else if (key == GLFW_KEY_SPACE)
        keys->push_back(FocusKey::Space);
    else if (key == GLFW_KEY_ESCAPE)
        keys->push_back(FocusKey::Escape);
}

// Every event after which a frame could look different marks the window
// changed; a still view is drawn again only then. (Wine also wakes a waiting
// window a few times a second with messages that change nothing.)
void watch_window_events(GLFWwindow* window, WindowEvents& events)
{
    glfwSetWindowUserPointer(window, &events);
    glfwSetKeyCallback(window, &collect_focus_key);
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { note_change(w); });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { note_change(w); });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { note_change(w); });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { note_change(w); });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { note_change(w); });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { note_change(w); });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) {
        note_change(w);
        events_of(w).repaint = true;
    });
    glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int) { note_change(w); });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) {
        note_change(w);
        events_of(w).repaint = true;
    });
    glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float, float) { note_change(w); });
}

// Everything one window attempt owns, released in reverse order of creation
// on every path.
struct OpenWindow {
    platform::ComApartment com;  // first made, last gone
    GLFWwindow* window = nullptr;
    WNDPROC glfw_procedure = nullptr;  // the window's own, which setup_window_procedure calls on
    ImGuiContext* toolkit = nullptr;
    bool glfw_backend = false;
    bool gl_backend = false;
    platform::D3d12Renderer d3d12;
    platform::TaskbarButton taskbar;
    platform::AccessibleWindow accessible;
    WindowApp app;
    WindowEvents events;
    std::vector<std::byte> shown_picture;  // of the frame on the screen

    ~OpenWindow()
    {
        app = {};  // the application's textures go before their renderer
        if (gl_backend)
            ImGui_ImplOpenGL3_Shutdown();
        platform::stop_d3d12(d3d12);
        platform::stop_accessible_window(accessible);
        platform::stop_taskbar_button(taskbar);
        if (glfw_backend)
            ImGui_ImplGlfw_Shutdown();
        if (toolkit)
            ImGui::DestroyContext(toolkit);
        if (glfw_procedure) {
            const HWND handle = glfwGetWin32Window(window);
            SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(glfw_procedure));
            RemovePropW(handle, WINDOW_PROPERTY);
        }
        if (window)
            glfwDestroyWindow(window);
    }
};

// Messages GLFW's window procedure keeps to itself: assistive technology
// asking for the client area's object, and a change of the system's
// settings (high contrast is switched on or off).
LRESULT CALLBACK setup_window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam)
{
    OpenWindow& open = *static_cast<OpenWindow*>(GetPropW(handle, WINDOW_PROPERTY));
    if (message == WM_GETOBJECT) {
        if (const std::optional<LRESULT> answer = platform::answer_object_request(open.accessible, wparam, lparam))
            return *answer;
    } else if (message == WM_SETTINGCHANGE || message == WM_SYSCOLORCHANGE) {
        open.events.settings_changed = true;
        open.events.changed = true;
    }
    return CallWindowProcW(open.glfw_procedure, handle, message, wparam, lparam);
}

// Puts setup_window_procedure in front of GLFW's, and starts serving
// assistive technology.
void watch_system_requests(OpenWindow& open, const std::string& title)
{
    const HWND handle = glfwGetWin32Window(open.window);
    SetPropW(handle, WINDOW_PROPERTY, &open);
    open.glfw_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&setup_window_procedure)));
    platform::start_accessible_window(open.accessible, handle, title,
                                      [&events = open.events] { events.changed = true; });
}

// Renders the toolkit's frame over `clear` and shows it, unless it paints
// exactly the picture already on the screen.
Status show_frame(OpenWindow& attempt, ClearColour clear)
{
    int width = 0, height = 0;
    glfwGetFramebufferSize(attempt.window, &width, &height);
    if (width <= 0 || height <= 0)
        return {};  // nothing to draw while minimised
    ImDrawData* draw_data = ImGui::GetDrawData();
    std::vector<std::byte> picture = frame_picture(*draw_data, clear);
    if (!std::exchange(attempt.events.repaint, false) && picture == attempt.shown_picture)
        return {};
    attempt.shown_picture = std::move(picture);
    if (!attempt.gl_backend)
        return platform::render_d3d12(attempt.d3d12, draw_data, clear);
    glViewport(0, 0, width, height);
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(draw_data);
    glfwSwapBuffers(attempt.window);
    return {};
}

}  // namespace

Status run_native_window(const WindowSettings& settings, const AppCreator& create_application)
{
    const bool opengl = settings.api == GraphicsApi::OpenGl;
    for (const char* dll : {"user32.dll", "gdi32.dll", "ole32.dll", "oleaut32.dll"})
        if (Status loaded = platform::load_system_dll(dll); !loaded.ok())
            return Failure{"the window system could not start: " + loaded.message()};
    if (!glfwInit())  // once for the process; later calls return at once
        return Failure{"the window system could not start: " + glfw_error()};
    keep_xinput_loaded();

    OpenWindow attempt;
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);  // also no maximise button
    glfwWindowHint(GLFW_DECORATED, settings.decorated ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, settings.transparent ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    glfwWindowHint(GLFW_CLIENT_API, opengl ? GLFW_OPENGL_API : GLFW_NO_API);
    attempt.window = glfwCreateWindow(int(settings.width), int(settings.height), settings.title.c_str(), nullptr,
                                      nullptr);
    if (!attempt.window)
        return Failure{"the window could not be created: " + glfw_error()};

    // Centred on the primary monitor.
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        int left = 0, top = 0, width = 0, height = 0;
        glfwGetMonitorPos(monitor, &left, &top);
        glfwGetWindowSize(attempt.window, &width, &height);
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitor))
            glfwSetWindowPos(attempt.window, left + (mode->width - width) / 2, top + (mode->height - height) / 2);
    }
    if (settings.icon) {
        GLFWimage icon{int(settings.icon->width), int(settings.icon->height),
                       const_cast<unsigned char*>(settings.icon->rgba.data())};
        glfwSetWindowIcon(attempt.window, 1, &icon);
    }

    // Before the toolkit's backend, which calls on to the callbacks it replaces.
    watch_window_events(attempt.window, attempt.events);
    watch_system_requests(attempt, settings.title);

    attempt.toolkit = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the setup leaves no files behind
    io.LogFilename = nullptr;

    CreationContext context;
    TextureService textures;
    int framebuffer_width = 0, framebuffer_height = 0;
    glfwGetFramebufferSize(attempt.window, &framebuffer_width, &framebuffer_height);
    if (opengl) {
        glfwMakeContextCurrent(attempt.window);
        glfwSwapInterval(1);
        attempt.glfw_backend = ImGui_ImplGlfw_InitForOpenGL(attempt.window, true);
        attempt.gl_backend = attempt.glfw_backend && ImGui_ImplOpenGL3_Init(nullptr);
        if (!attempt.gl_backend || !ImGui_ImplOpenGL3_CreateDeviceObjects())
            return Failure{"the toolkit's OpenGL renderer could not start (OpenGL 3 is needed)"};
        context.opengl = OpenGlStrings{gl_string(VENDOR), gl_string(RENDERER), gl_string(GL_VERSION),
                                       gl_string(SHADING_LANGUAGE_VERSION)};
        textures = {nullptr, &upload_gl_texture, &release_gl_texture};
    } else {
        attempt.glfw_backend = ImGui_ImplGlfw_InitForOther(attempt.window, true);
        if (Status started = platform::start_d3d12(attempt.d3d12, glfwGetWin32Window(attempt.window),
                                                   UINT(framebuffer_width), UINT(framebuffer_height),
                                                   settings.adapter_selector);
            !started.ok())
            return started;
        if (Status drawn = check_gpu_draws(attempt.d3d12); !drawn.ok())
            return drawn;
        context.gpu = attempt.d3d12.adapter;
        textures = {&attempt.d3d12, &platform::upload_d3d12_texture, &platform::release_d3d12_texture};
    }
    const auto reload_fonts = [&]() -> Status {
        if (!opengl)
            return platform::reload_d3d12_fonts(attempt.d3d12);
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        if (!ImGui_ImplOpenGL3_CreateFontsTexture())
            return Failure{"the toolkit's OpenGL renderer could not upload its fonts"};
        return {};
    };

    float scale_x = 1.0f, scale_y = 1.0f;
    glfwGetWindowContentScale(attempt.window, &scale_x, &scale_y);
    context.pixels_per_point = scale_x;
    context.textures = &textures;
    std::optional<SystemColours> high_contrast = platform::high_contrast_colours();
    context.high_contrast = high_contrast;
    attempt.app = create_application(context);
    if (Status reloaded = reload_fonts(); !reloaded.ok())  // the application built its own atlas
        return reloaded;
    glfwShowWindow(attempt.window);
    platform::start_taskbar_button(attempt.taskbar, attempt.com);
    std::optional<TaskbarProgress> taskbar_shown;

    using Clock = std::chrono::steady_clock;
    Clock::time_point next_frame = Clock::now();
    bool wait_for_input = false;  // the last frame asked for no other
    int frames_after_input = 0;
    while (!glfwWindowShouldClose(attempt.window)) {
        if (wait_for_input) {
            // Nothing moves: no frame until there is input. The pointer is
            // looked at a few times a second as well: a window that appeared
            // under a pointer at rest is told nothing when the pointer then
            // jumps out of it, and a button would stay drawn hovered.
            attempt.events.changed = false;
            double drawn_x = 0, drawn_y = 0;
            glfwGetCursorPos(attempt.window, &drawn_x, &drawn_y);
            while (!attempt.events.changed && !glfwWindowShouldClose(attempt.window)) {
                glfwWaitEventsTimeout(POINTER_CHECK_SECONDS);
                double x = 0, y = 0;
                glfwGetCursorPos(attempt.window, &x, &y);
                if (x != drawn_x || y != drawn_y)
                    attempt.events.changed = true;
            }
            frames_after_input = FRAMES_AFTER_INPUT;
        } else {
            const double wait = std::chrono::duration<double>(next_frame - Clock::now()).count();
            if (wait > 0)
                glfwWaitEventsTimeout(wait);
            else
                glfwPollEvents();
        }
        if (glfwWindowShouldClose(attempt.window))
            break;

        if (std::exchange(attempt.events.settings_changed, false))
            high_contrast = platform::high_contrast_colours();
        glfwGetWindowContentScale(attempt.window, &scale_x, &scale_y);
        if (attempt.app.prepare_frame(scale_x)) {
            if (Status reloaded = reload_fonts(); !reloaded.ok())
                return reloaded;
            attempt.events.repaint = true;
        }
        if (opengl)
            ImGui_ImplOpenGL3_NewFrame();
        else
            ImGui_ImplDX12_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        const Clock::time_point frame_start = Clock::now();
        FrameContext frame;
        frame.pixels_per_point = scale_x;
        frame.keys.swap(attempt.events.keys);
        frame.pressed = platform::take_pressed_buttons(attempt.accessible);
        frame.high_contrast = high_contrast;
        attempt.app.update(frame);
        ImGui::Render();
        if (frame.accessible)
            platform::show_accessible_frame(attempt.accessible, std::move(*frame.accessible));

        if (Status shown = show_frame(attempt, attempt.app.clear_colour()); !shown.ok())
            return shown;

        wait_for_input = false;
        if (frame.repaint_after) {
            next_frame = frame_start + *frame.repaint_after;
        } else if (frames_after_input > 0) {
            --frames_after_input;
            next_frame = frame_start + SETTLING_FRAME_INTERVAL;
        } else {
            wait_for_input = true;
        }
        if (frame.taskbar && frame.taskbar != taskbar_shown) {
            const Status result =
                platform::show_taskbar_progress(attempt.taskbar, glfwGetWin32Window(attempt.window), *frame.taskbar);
            if (!taskbar_shown || taskbar_shown->state != frame.taskbar->state) {
                if (attempt.app.taskbar_changed)
                    attempt.app.taskbar_changed(*frame.taskbar, result);
            }
            taskbar_shown = frame.taskbar;
        }
        if (frame.close)
            glfwSetWindowShouldClose(attempt.window, GLFW_TRUE);
        if (frame.minimise)
            glfwIconifyWindow(attempt.window);
        if (frame.start_drag)
            follow_pointer(attempt.window);
    }
    return {};
}

void close_window_system()
{
    glfwTerminate();
}

}  // namespace corvane
