// The renderer ladder: the window is opened by trying a fixed list of
// renderers in order until one works: OpenGL in a frameless, transparent
// window, then the GPU layer (Direct3D 12) in a framed window, then the same
// on Windows' software adapter (WARP). Also the first steps of the window's
// creation hook: the renderer in use, as the log reports it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pipeline/pipeline.h"
#include "pipeline/setup_state.h"
#include "platform/window_values.h"

namespace corvane {

enum class RendererRung : uint8_t { OpenGl = 0, Gpu = 1, Warp = 2 };

// Short names of the two rendering layers, used in labels, as pin values and
// in the renderer log lines.
inline constexpr std::string_view OPENGL_LAYER = "gl";
inline constexpr std::string_view GPU_LAYER = "gpu";

inline constexpr std::array<RendererRung, 3> FULL_LADDER = {RendererRung::OpenGl, RendererRung::Gpu,
                                                            RendererRung::Warp};

// "gl/OpenGL (frameless)", "gpu/D3D12", "gpu/D3D12 software (WARP)".
std::string_view rung_label(RendererRung rung);

// The one-rung ladder the command line pins (the lower-cased value after
// "renderer="), logged as
// "renderer pinned on the command line: {label}"; the full ladder when there
// is no pin (no log line) or the value is unknown (logged with the choices).
std::vector<RendererRung> parse_renderer_pin(const std::optional<std::string>& pin);

// A text value in a log line: in double quotes, with \" \\ \n \r \t \0 and
// \u{hex} for any other control character.
std::string quote_log_value(std::string_view text);

// "opengl: vendor="…" renderer="…" version="…" glsl="…""
std::string opengl_log_line(const OpenGlStrings& strings);

// "renderer: gpu backend={backend} device_type={type} name="…" driver="…""
std::string gpu_log_line(const GpuAdapter& adapter);

// On the GPU layer, once its probe frame came back drawn (a blank one fails
// the attempt: BLANK_PROBE_FRAME).
inline constexpr std::string_view RENDERER_CHECK_DRAWN_LINE = "renderer check: drawn";

inline constexpr std::string_view NO_GRAPHICS_CONTEXT_LINE =
    "renderer: the window has neither an OpenGL nor a GPU context";

inline constexpr std::string_view NO_WARP_ADAPTER = "no software (WARP) adapter present";

// The first adapter whose device type is Cpu (the WARP adapter, which
// Windows lists last); NO_WARP_ADAPTER when there is none.
Result<size_t> warp_adapter_selector(std::span<const GpuAdapter> adapters);

// The error-box texts, with one failed attempt ("{label}: {error}") a line.
std::string display_failure_text(std::span<const std::string> failures);
std::string runtime_failure_text(std::span<const std::string> failures);

// One window attempt on a rung: success once the window has been opened and
// closed again, else the toolkit's description of what failed.
using WindowAttempt = std::function<Status(RendererRung)>;

// Walks the ladder with `attempt`, logging every attempt and failure. Stops
// at the first success, and after any failure once the application had
// started (a running setup is never reopened on another renderer). Returns
// the text for the error box, if one is due.
std::optional<std::string> walk_renderer_ladder(std::span<const RendererRung> ladder, const WindowAttempt& attempt);

// The setup window's title, which a second setup looks for to show the first.
inline constexpr std::string_view WINDOW_TITLE = "Corvane Setup";

// Starts one installation run on its own worker thread, for the record and a
// copy of the command line's run options (the pipeline's start_worker).
using RunStarter = void (*)(std::shared_ptr<SetupState> state, RunOptions options);

// Shows the error box with `message` and logs it (the entry point's fatal report).
using FailureReporter = void (*)(std::string_view message);

// Opens the setup window on the first rung of `ladder` that works and
// returns when it has closed, or reports the error box's text with
// `report_failure` when none could open (or the running window failed).
// Ends with the log line "setup exiting". Each window's creation starts the
// first run with `start_run`.
void run_renderer_ladder(std::span<const RendererRung> ladder, const RunOptions& options, RunStarter start_run,
                         FailureReporter report_failure);

}  // namespace corvane
