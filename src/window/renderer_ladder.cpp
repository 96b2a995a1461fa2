/*
 * Tries renderers one after another until a window attempt succeeds, and builds the log and
 * error-box texts around that. The command line's value becomes a ladder of one or three rungs,
 * which the walk hands rung by rung to the caller's attempt function. Each failure is kept as one
 * line, and the collected lines end one of two error texts. Two process-wide flags tie the walk to
 * other code: it stores opaque_window before an attempt and reads app_started after a failed one.
 */
#include "window/renderer_ladder.h"

#include <cstdio>

#include "base/process_flags.h"
#include "base/text.h"
#include "log/setup_log.h"

namespace corvane {
namespace {

// The separator depends on whether anything has been joined yet, so the result has no newline at
// its end, and an empty list gives an empty text.
std::string join_lines(std::span<const std::string> lines)
{
    std::string joined;
    for (const std::string& line : lines) {
        if (!joined.empty())
            joined += '\n';
        joined += line;
    }
    return joined;
}

std::string_view device_type_name(GpuDeviceType type)
{
    switch (type) {
    case GpuDeviceType::IntegratedGpu: return "IntegratedGpu";
    case GpuDeviceType::DiscreteGpu: return "DiscreteGpu";
    case GpuDeviceType::VirtualGpu: return "VirtualGpu";
    case GpuDeviceType::Cpu: return "Cpu";
    // Leaves the switch to share the return below with a value outside the enumeration.
    case GpuDeviceType::Other: break;
    }
    return "Other";
}

}  // namespace

std::string_view rung_label(RendererRung rung)
{
    switch (rung) {
    case RendererRung::OpenGl: return "gl/OpenGL (frameless)";
    case RendererRung::Gpu: return "gpu/D3D12";
    case RendererRung::Warp: return "gpu/D3D12 software (WARP)";
    }
    return "?";
}

std::vector<RendererRung> parse_renderer_pin(const std::optional<std::string>& pin)
{
    if (!pin)
        return {FULL_LADDER.begin(), FULL_LADDER.end()};
    const std::string& value = *pin;  // already lower-cased

    // Stays empty when no spelling matches. The comparison is exact: "dx12" gives Gpu, while
    // "DX12" would count as unknown.
    std::optional<RendererRung> rung;
    if (value == "opengl" || value == OPENGL_LAYER)
        rung = RendererRung::OpenGl;
    else if (value == "d3d12" || value == "dx12" || value == GPU_LAYER)
        rung = RendererRung::Gpu;
    else if (value == "software" || value == "warp" || value == "cpu")
        rung = RendererRung::Warp;

    if (!rung) {
        log_message("--renderer=" + value + " is not a known renderer (" + std::string(OPENGL_LAYER) + " | " +
                    std::string(GPU_LAYER) + " | software); using the full ladder");
        return {FULL_LADDER.begin(), FULL_LADDER.end()};
    }
    log_message("renderer pinned on the command line: " + std::string(rung_label(*rung)));
    // A ladder of one rung has no fallback: if this renderer fails, the walk ends with an error
    // text.
    return {*rung};
}

std::string quote_log_value(std::string_view text)
{
    // Walking UTF-16 units means that a character beyond U+FFFF arrives as two units, which the
    // end of the loop has to keep together.
    const std::u16string units = utf8_to_utf16(utf8_lossy(text));
    std::string quoted = "\"";
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        // Inside this switch, continue goes on to the next unit of the for loop, while break leads
        // to the checks below.
        switch (c) {
        case u'"': quoted += "\\\""; continue;
        case u'\\': quoted += "\\\\"; continue;
        case u'\n': quoted += "\\n"; continue;
        case u'\r': quoted += "\\r"; continue;
        case u'\t': quoted += "\\t"; continue;
        case u'\0': quoted += "\\0"; continue;
        default: break;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u{%x}", unsigned(c));
            quoted += escape;
            continue;
        }
        // Everything else is copied through, surrogate pairs as a whole.
        const size_t length = (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) ? 2 : 1;
        // Half a surrogate pair is not a character, so both units are converted in one call.
        // U+1F600 is D83D DE00: length is 2, and i moves on by one here and one in the loop
        // header.
        quoted += utf16_to_utf8(std::u16string_view(units).substr(i, length));
        i += length - 1;
    }
    return quoted + "\"";
}

std::string opengl_log_line(const OpenGlStrings& strings)
{
    return "opengl: vendor=" + quote_log_value(strings.vendor) + " renderer=" + quote_log_value(strings.renderer) +
           " version=" + quote_log_value(strings.version) + " glsl=" + quote_log_value(strings.glsl);
}

std::string gpu_log_line(const GpuAdapter& adapter)
{
    return "renderer: " + std::string(GPU_LAYER) + " backend=" + adapter.backend +
           " device_type=" + std::string(device_type_name(adapter.device_type)) +
           " name=" + quote_log_value(adapter.name) + " driver=" + quote_log_value(adapter.driver);
}

Result<size_t> warp_adapter_selector(std::span<const GpuAdapter> adapters)
{
    // The index counts within `adapters` as passed in, so it must be used with that same list in
    // the same order.
    for (size_t i = 0; i < adapters.size(); ++i) {
        if (adapters[i].device_type == GpuDeviceType::Cpu)
            return i;
    }
    return Failure{std::string(NO_WARP_ADAPTER)};
}

std::string display_failure_text(std::span<const std::string> failures)
{
    return "这台电脑的图形环境无法显示安装界面。\n\n"
           "可以试试：\n"
           "· 如果你在远程桌面里，改到这台电脑上直接操作\n"
           "· 更新显卡驱动后重试\n"
           "· 把下面的日志文件发给我们，我们提供替代的安装方式\n\n"
           "Setup could not display its window on this machine.\n"
           "Try running it locally instead of over Remote Desktop, or update the graphics driver; "
           "otherwise send us the log below.\n\n" +
           join_lines(failures);
}

std::string runtime_failure_text(std::span<const std::string> failures)
{
    return "安装过程中出错了。\n\n"
           "可以试试重新运行安装程序；仍然失败的话，把下面的日志文件发给我们。\n\n"
           "Setup failed while running. Try again; if it keeps failing, send us the log below.\n\n" +
           join_lines(failures);
}

std::optional<std::string> walk_renderer_ladder(std::span<const RendererRung> ladder, const WindowAttempt& attempt)
{
    std::vector<std::string> failures;
    for (const RendererRung rung : ladder) {
        const std::string label(rung_label(rung));
        // Stored before the attempt because drawing reads it: draw_screen paints its own minimise
        // and close controls while the flag is false, which is the OpenGl rung.
        opaque_window.store(rung != RendererRung::OpenGl, std::memory_order_relaxed);
        log_message("renderer attempt: " + label);

        const Status result = attempt(rung);
        if (result.ok())
            return std::nullopt;

        log_message("renderer " + label + " failed: " + result.message());
        failures.push_back(label + ": " + result.message());
        // Read after the failure is recorded, so the text also lists the rungs that failed
        // earlier: OpenGl failing to open and Gpu failing while running gives two lines.
        if (app_started.load(std::memory_order_relaxed)) {
            log_message("app had already started; not trying another renderer");
            return runtime_failure_text(failures);
        }
    }
    // An empty ladder ends here too, with no failure lines after the text.
    return display_failure_text(failures);
}

}  // namespace corvane
