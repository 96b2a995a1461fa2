// The renderer ladder on the real window system, and the window's
// application-creation hook.
#include "base/fault.h"
#include "base/process_flags.h"
#include "log/setup_log.h"
#include "platform/native_window.h"
#include "window/artwork.h"
#include "window/renderer_ladder.h"
#include "window/setup_app.h"
#include "window/taskbar_progress.h"

namespace corvane {
namespace {

constexpr float WINDOW_WIDTH = 640.0f;  // points
constexpr float WINDOW_HEIGHT = 330.0f;

// The OpenGL rung gets a transparent window without the system frame; the other rungs get an
// opaque, decorated one on D3D12. The settings keep a pointer to the icon, so the caller's bitmap
// must outlive them.
WindowSettings window_settings(RendererRung rung, const Bitmap& icon)
{
    const bool opengl = rung == RendererRung::OpenGl;
    WindowSettings settings;
    settings.title = std::string(WINDOW_TITLE);
    settings.width = WINDOW_WIDTH;
    settings.height = WINDOW_HEIGHT;
    settings.decorated = !opengl;
    settings.transparent = opengl;
    settings.icon = &icon;
    settings.api = opengl ? GraphicsApi::OpenGl : GraphicsApi::D3D12;
    // Warp shares the D3D12 path and differs from it only by this selector; a null pointer means
    // no selector is set.
    settings.adapter_selector = rung == RendererRung::Warp ? &warp_adapter_selector : nullptr;
    return settings;
}

// The creation hook: the window exists and can draw.
WindowApp application_created(CreationContext& context, const RunOptions& options, RunStarter start_run)
{
    // Relaxed order publishes the flag alone: a thread that sees it set may not conclude that
    // other writes made here are visible too.
    app_started.store(true, std::memory_order_relaxed);
    if (context.opengl)
        log_message(opengl_log_line(*context.opengl));
    else if (context.gpu) {
        log_message(gpu_log_line(*context.gpu));
        log_message(RENDERER_CHECK_DRAWN_LINE);  // the probe frame came back drawn
    } else
        log_message(NO_GRAPHICS_CONTEXT_LINE);

    // Three of the callbacks below hold their own copy of this pointer, so the app lives as long
    // as any of them does. The taskbar callback needs no app and captures nothing.
    std::shared_ptr<SetupApp> app = create_app(context, options, start_run);
    return WindowApp{
        .prepare_frame = [app](float pixels_per_point) { return prepare_fonts(*app, pixels_per_point); },
        .update = [app](FrameContext& frame) { update(*app, frame); },
        .clear_colour = [app] { return clear_colour(app->colours); },
        .taskbar_changed = [](const TaskbarProgress& shown,
                              const Status& result) { log_message(taskbar_log_line(shown, result)); },
    };
}

}  // namespace

void run_renderer_ladder(std::span<const RendererRung> ladder, const RunOptions& options, RunStarter start_run,
                         FailureReporter report_failure)
{
    // The icon is read once and stays in this frame for the whole walk, because the settings built
    // for each rung point at it.
    const std::optional<Bitmap> icon = built_in_window_icon();
    check_invariant(icon.has_value(), "the built-in window icon is malformed");

    // Both lambdas capture by reference, so neither may be kept and called after this function
    // returns.
    const std::optional<std::string> box = walk_renderer_ladder(ladder, [&](RendererRung rung) {
        return run_native_window(window_settings(rung, *icon), [&](CreationContext& context) {
            return application_created(context, options, start_run);
        });
    });
    // A message left by the walk is reported before the window system is closed. Without one the
    // reporter is not called, and both paths go on to the close and the exit line.
    if (box)
        report_failure(*box);
    close_window_system();
    log_message("setup exiting");
}

}  // namespace corvane
