#include "window/setup_app.h"

#include "log/setup_log.h"
#include "window/embedded_assets.h"
#include "window/screen.h"
#include "window/taskbar_progress.h"
#include "window/theme_visuals.h"

namespace corvane {
namespace {

Instant now()
{
    return std::chrono::steady_clock::now();
}

// Each field one atomic load; the two counters may come from slightly
// different moments, which the progress model tolerates.
RunReading read_run(const SetupState& state)
{
    return RunReading{
        .phase = state.phase.load(),
        .bytes_done = state.bytes_done.load(),
        .bytes_total = state.bytes_total.load(),
        .from_payload = state.from_payload.load(),
        .launch_manually = state.launch_manually.load(),
    };
}

// The system's colours while high contrast is on, else the theme's; logged
// when that changes.
void follow_high_contrast(SetupApp& app, const std::optional<SystemColours>& system)
{
    if (system == app.high_contrast)
        return;
    app.high_contrast = system;
    app.colours = system ? high_contrast_palette(*system) : palette();
    log_message(system ? HIGH_CONTRAST_ON_LINE : HIGH_CONTRAST_OFF_LINE);
}

}  // namespace

std::unique_ptr<SetupApp> create_app(CreationContext& context, RunOptions options, RunStarter start_run)
{
    auto app = std::make_unique<SetupApp>();
    app->colours = palette();
    follow_high_contrast(*app, context.high_contrast);
    apply_visuals();
    app->font_definitions.ui_font = embedded::UI_FONT_FILE;
    app->language = register_cjk_font(app->font_definitions);
    app->logo = load_logo(context);
    app->glow = build_glow(context);

    // The log path is shown on failure and may hold any character of the
    // user's name.
    app->glyph_texts = all_screen_texts(app->language) + display_path(log_file_path());
    build_text_fonts(*ImGui::GetIO().Fonts, app->font_definitions, context.pixels_per_point, app->glyph_texts,
                     app->fonts);

    app->options = std::move(options);
    app->start_run = start_run;
    app->state = new_setup_state();
    app->start_run(app->state, app->options);
    app->model = start_progress(now());
    return app;
}

bool prepare_fonts(SetupApp& app, float pixels_per_point)
{
    bool rebuild = pixels_per_point != app.fonts.pixels_per_point;
    if (app.state->current_phase() == Phase::Failed) {
        // Messages carry the system's own error texts, in its language.
        const std::optional<std::string> message = app.state->failure_message();
        if (message && !fonts_requested(app.fonts, *message)) {
            app.glyph_texts += *message;
            rebuild = true;
        }
    }
    if (rebuild)
        build_text_fonts(*ImGui::GetIO().Fonts, app.font_definitions, pixels_per_point, app.glyph_texts, app.fonts);
    return rebuild;
}

void update(SetupApp& app, FrameContext& frame)
{
    follow_high_contrast(app, frame.high_contrast);
    const RunReading run = read_run(*app.state);
    const Instant time = now();
    const ProgressFrame shown = advance_progress(app.model, time, run, app.colours.glow_strength);
    // A still view is drawn again on input only: a retry is the only way
    // out of it, and the record of an ended run no longer changes.
    if (!shown.still)
        frame.repaint_after = shown.next_frame;
    if (shown.close_window)
        frame.close = true;  // again on every frame until the window is gone
    frame.taskbar = taskbar_progress(shown.phase, shown.progress);  // also while minimised

    const ImVec2 size = ImGui::GetIO().DisplaySize;
    if (size.x <= 0.0f || size.y <= 0.0f)
        return;  // minimised: nothing to paint

    const ScreenInputs inputs{
        .phase = shown.phase,
        .progress = shown.progress,
        .glow_alpha = shown.glow_alpha,
        .launch_manually = run.launch_manually,
        .run_age = shown.run_age,
        .language = app.language,
        .state = app.state.get(),
        .logo = app.logo.id(),
        .glow = app.glow.id(),
        .colours = &app.colours,
        .fonts = &app.fonts,
        .focus = &app.focus,
        .keys = frame.keys,
        .pressed = frame.pressed,
    };

    // One panel over the whole client area: no frame, margin or fill.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("corvane-setup", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar(3);
    ScreenFrame drawn = draw_screen(ImVec2(0, 0), size, inputs);
    ImGui::End();
    std::vector<AccessibleEvent> events = accessible_events(app.told, drawn.elements, time);
    frame.accessible = AccessibleFrame{std::move(drawn.elements), std::move(events)};

    const ScreenActions& actions = drawn.actions;
    frame.start_drag = frame.start_drag || actions.start_drag;
    frame.minimise = frame.minimise || actions.minimise;
    frame.close = frame.close || actions.close;
    if (actions.retry)
        restart_run(app);
}

void restart_run(SetupApp& app)
{
    app.state->cancel_requested.store(true);
    app.state = new_setup_state();  // the old run keeps its own reference
    app.start_run(app.state, app.options);
    restart_progress(app.model, now());
}

}  // namespace corvane
