#include "window/screen.h"

#include <imgui_internal.h>  // ImGuiButtonFlags_AllowItemOverlap

#include <algorithm>
#include <cfloat>

#include "base/process_flags.h"
#include "log/setup_log.h"

namespace corvane {
namespace {

// The card's geometry, in points from its top-left corner.
constexpr float CARD_RADIUS = 14.0f;
constexpr float GLOW_HEIGHT_POINTS = 96.0f;
constexpr float STATUS_Y = 115.5f;
constexpr float STATUS_MARGIN = 44.0f;  // each side: maximum width W − 88
constexpr float STATUS_SIZE = 22.0f;
constexpr float OPEN_MANUALLY_SIZE = 18.0f;
constexpr float SMALLEST_TEXT = 14.0f;
constexpr float TRACK_Y = 183.15f;  // centre line
constexpr float TRACK_HEIGHT = 7.0f;
constexpr float TRACK_MARGIN = 44.0f;
constexpr float TRACK_RADIUS = 4.0f;
constexpr float MANUAL_CLOSE_Y = 257.4f;
constexpr float TITLE_Y = 105.6f;
constexpr float TITLE_SIZE = 24.0f;
constexpr float FAILURE_MARGIN = 60.0f;  // each side: width W − 120
constexpr float MESSAGE_TOP = 138.6f;
constexpr float MESSAGE_SIZE = 13.0f;
constexpr float LOG_TOP = 173.25f;
constexpr float LOG_MARGIN = 40.0f;  // each side: width W − 80
constexpr float LOG_SIZE = 11.5f;
constexpr float BUTTONS_Y = 204.6f;
constexpr float BUTTONS_OFFSET = 58.0f;  // from the centre line, each way
constexpr float BUTTON_SIZE = 14.0f;
constexpr float BUTTON_PADDING = 40.0f;  // added to the label's width
constexpr float BUTTON_HEIGHT = 34.0f;
constexpr float BRAND_Y = 260.7f;  // centre line
constexpr float BRAND_SIZE = 17.0f;
constexpr float LOGO_SIZE = 34.0f;
constexpr float LOGO_GAP = 10.0f;
constexpr float CONTROL_TOP = 14.0f;
constexpr float CONTROL_SIZE = 30.0f;
constexpr float CLOSE_RIGHT = 14.0f;     // from the right edge
constexpr float MINIMISE_RIGHT = 54.0f;  // from the right edge
constexpr float CONTROL_RADIUS = 6.0f;
constexpr float GLYPH_STROKE = 2.0f;
constexpr float BORDER = 1.0f;
constexpr float FOCUS_RING_GAP = 3.0f;  // between a control and its focus ring
constexpr float FOCUS_RING_WIDTH = 2.0f;
// An embedded installer has run this long when its bar nears the end.
constexpr float ALMOST_DONE_AFTER = 25.0f;  // seconds into the run

constexpr std::string_view ELLIPSIS = "…";

constexpr ScreenTexts ENGLISH = {
    .downloading = "Downloading…",
    .preparing = "Preparing…",
    .installing = "Installing Corvane…",
    .updating = "Updating Corvane…",
    .almost_done = "Almost done…",
    .starting = "Starting…",
    .all_done = "All done",
    .open_manually = "Installed — open Corvane manually",
    .failed = "Installation failed",
    .log_label = "Log: ",
    .try_again = "Try again",
    .close = "Close",
};

constexpr ScreenTexts CHINESE = {
    .downloading = "下载中…",
    .preparing = "准备中…",
    .installing = "正在安装 Corvane…",
    .updating = "正在更新 Corvane…",
    .almost_done = "即将完成…",
    .starting = "启动中…",
    .all_done = "安装完成",
    .open_manually = "已安装，请手动打开 Corvane",
    .failed = "安装失败",
    .log_label = "日志：",
    .try_again = "重试",
    .close = "关闭",
};

// Maps the card's points onto the window's pixels.
struct Card {
    ImVec2 origin;
    float scale;  // pixels per point
    float width;  // points
    float height;

    ImVec2 at(float x, float y) const { return {origin.x + x * scale, origin.y + y * scale}; }
    float px(float points) const { return points * scale; }
    float centre_x() const { return width / 2; }
};

ImU32 colour(Rgba c)
{
    return IM_COL32(c.r, c.g, c.b, c.a);
}

ImVec2 measure(const ImFont* font, std::string_view text)
{
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void pop_character(std::string& text)
{
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty())
        text.pop_back();
}

void trim_trailing_blanks(std::string& text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
}

// `text` cut until it fits `width` with "…" after it.
std::string with_ellipsis(const ImFont* font, std::string text, float width)
{
    while (!text.empty() && measure(font, text + std::string(ELLIPSIS)).x > width)
        pop_character(text);
    trim_trailing_blanks(text);
    return text + std::string(ELLIPSIS);
}

// A stroke of `thickness` drawn inside the rounded rectangle's edge.
void stroke_inside(ImDrawList* draw, ImVec2 min, ImVec2 max, float radius, ImU32 col, float thickness)
{
    const float half = thickness / 2;
    draw->PathRect(ImVec2(min.x + half, min.y + half), ImVec2(max.x - half, max.y - half), radius - half);
    draw->PathStroke(col, ImDrawFlags_Closed, thickness);
}

void draw_text_at(ImDrawList* draw, const ImFont* font, ImVec2 top_left, ImU32 col, std::string_view text)
{
    draw->AddText(font, font->FontSize, top_left, col, text.data(), text.data() + text.size());
}

// One line of text centred on `centre` (pixels), shrunk from `start` points
// while wider than `max_width` (pixels).
void draw_centred_text(ImDrawList* draw, const TextFonts& fonts, std::string_view text, ImVec2 centre, float start,
                       float max_width, ImU32 col)
{
    const ImFont* font = fonts.at(fit_text_size(fonts, text, start, max_width));
    const ImVec2 size = measure(font, text);
    draw_text_at(draw, font, ImVec2(centre.x - size.x / 2, centre.y - size.y / 2), col, text);
}

// The keyboard focus ring around the control [min, max] of corner `radius`.
void draw_focus_ring(ImDrawList* draw, const Card& card, ImVec2 min, ImVec2 max, float radius)
{
    const float gap = card.px(FOCUS_RING_GAP);
    stroke_inside(draw, ImVec2(min.x - gap, min.y - gap), ImVec2(max.x + gap, max.y + gap), radius + gap,
                  colour(palette().status_text), card.px(FOCUS_RING_WIDTH));
}

// A pill-shaped button centred on `centre` (pixels); true when clicked.
bool draw_button(ImDrawList* draw, const Card& card, const TextFonts& fonts, const char* id, ImVec2 centre,
                 std::string_view label, bool primary, bool focus_ring)
{
    const ThemePalette& colours = palette();
    const ImFont* font = fonts.at(BUTTON_SIZE);
    const ImVec2 label_size = measure(font, label);
    const ImVec2 size(label_size.x + card.px(BUTTON_PADDING), card.px(BUTTON_HEIGHT));
    const ImVec2 min(centre.x - size.x / 2, centre.y - size.y / 2);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const float radius = size.y / 2;

    ImGui::SetCursorScreenPos(min);
    const bool clicked = ImGui::InvisibleButton(id, size);
    const bool hovered = ImGui::IsItemHovered();
    if (primary) {
        draw->AddRectFilled(min, max, colour(hovered ? colours.accent_hover : colours.accent), radius);
    } else {
        draw->AddRectFilled(min, max, colour(hovered ? colours.hover_fill : colours.card_fill), radius);
        stroke_inside(draw, min, max, radius, colour(colours.card_border), card.px(BORDER));
    }
    draw_text_at(draw, font, ImVec2(centre.x - label_size.x / 2, centre.y - label_size.y / 2),
                 primary ? IM_COL32_WHITE : colour(colours.accent), label);
    if (focus_ring)
        draw_focus_ring(draw, card, min, max, radius);
    return clicked;
}

bool ring_on(const ScreenInputs& in, Control control)
{
    return in.focus && shows_ring(*in.focus, control);
}

std::string_view status_text(const ScreenInputs& in, const ScreenTexts& texts, bool manual_done)
{
    switch (in.phase) {
    case Phase::Connecting:
    case Phase::Downloading: return texts.downloading;
    case Phase::Extracting: return texts.preparing;
    case Phase::Installing:
        if (in.state->from_payload.load() && in.run_age >= ALMOST_DONE_AFTER)
            return texts.almost_done;
        return in.state->is_upgrade.load() ? texts.updating : texts.installing;
    case Phase::Launching: return texts.starting;
    case Phase::Done: return manual_done ? texts.open_manually : texts.all_done;
    case Phase::Failed: break;
    }
    return texts.failed;
}

void draw_progress_view(ImDrawList* draw, const Card& card, const ScreenInputs& in, bool manual_done,
                        ScreenActions& actions)
{
    const ThemePalette& colours = palette();
    const ScreenTexts& texts = screen_texts(in.language);
    const float cx = card.centre_x();

    draw_centred_text(draw, *in.fonts, status_text(in, texts, manual_done), card.at(cx, STATUS_Y),
                      manual_done ? OPEN_MANUALLY_SIZE : STATUS_SIZE, card.px(card.width - 2 * STATUS_MARGIN),
                      colour(colours.status_text));

    const float track_width = card.width - 2 * TRACK_MARGIN;
    const float track_top = TRACK_Y - TRACK_HEIGHT / 2;
    const ImVec2 track_min = card.at(TRACK_MARGIN, track_top);
    draw->AddRectFilled(track_min, card.at(TRACK_MARGIN + track_width, track_top + TRACK_HEIGHT),
                        colour(colours.track), card.px(TRACK_RADIUS));

    // Narrower than the track's height the rounded ends would not fit.
    const float fill_width = std::clamp(in.progress, 0.0f, 1.0f) * track_width;
    if (fill_width >= TRACK_HEIGHT) {
        const bool finished =
            (in.phase == Phase::Launching || in.phase == Phase::Done) && in.progress > 0.995f;
        draw->AddRectFilled(track_min, card.at(TRACK_MARGIN + fill_width, track_top + TRACK_HEIGHT),
                            colour(finished ? colours.success : colours.accent), card.px(TRACK_RADIUS));
    }

    if (manual_done && draw_button(draw, card, *in.fonts, "manual-close", card.at(cx, MANUAL_CLOSE_Y), texts.close,
                                   true, ring_on(in, Control::Close)))
        actions.close = true;
}

void draw_failure_view(ImDrawList* draw, const Card& card, const ScreenInputs& in, ScreenActions& actions)
{
    const ThemePalette& colours = palette();
    const ScreenTexts& texts = screen_texts(in.language);
    const float cx = card.centre_x();
    const float text_width = card.px(card.width - 2 * FAILURE_MARGIN);

    draw_centred_text(draw, *in.fonts, texts.failed, card.at(cx, TITLE_Y), TITLE_SIZE, text_width,
                      colour(colours.error_title));

    const ImFont* message_font = in.fonts->at(MESSAGE_SIZE);
    const std::string message = in.state->failure_message().value_or(std::string(UNKNOWN_ERROR));
    ImVec2 line_top = card.at(cx, MESSAGE_TOP);
    for (const std::string& line : failure_message_lines(message_font, message, text_width)) {
        const float line_width = measure(message_font, line).x;
        draw_text_at(draw, message_font, ImVec2(line_top.x - line_width / 2, line_top.y), colour(colours.error_text),
                     line);
        line_top.y += message_font->FontSize;
    }

    const ImFont* log_font = in.fonts->at(LOG_SIZE);
    const std::string log_line = elide_line(
        log_font, std::string(texts.log_label) + display_path(log_file_path()), card.px(card.width - 2 * LOG_MARGIN));
    const ImVec2 log_top = card.at(cx, LOG_TOP);
    draw_text_at(draw, log_font, ImVec2(log_top.x - measure(log_font, log_line).x / 2, log_top.y),
                 colour(colours.log_text), log_line);

    if (draw_button(draw, card, *in.fonts, "retry", card.at(cx - BUTTONS_OFFSET, BUTTONS_Y), texts.try_again, true,
                    ring_on(in, Control::TryAgain)))
        actions.retry = true;
    if (draw_button(draw, card, *in.fonts, "close-err", card.at(cx + BUTTONS_OFFSET, BUTTONS_Y), texts.close, false,
                    ring_on(in, Control::Close)))
        actions.close = true;
}

void draw_brand_row(ImDrawList* draw, const Card& card, const ScreenInputs& in)
{
    const ImFont* font = in.fonts->at(BRAND_SIZE);
    const ImVec2 name_size = measure(font, PRODUCT_NAME);
    const float left = card.centre_x() - (name_size.x / card.scale + LOGO_SIZE + LOGO_GAP) / 2;
    draw->AddImage(in.logo, card.at(left, BRAND_Y - LOGO_SIZE / 2), card.at(left + LOGO_SIZE, BRAND_Y + LOGO_SIZE / 2));
    const ImVec2 name_left = card.at(left + LOGO_SIZE + LOGO_GAP, BRAND_Y);
    draw_text_at(draw, font, ImVec2(name_left.x, name_left.y - name_size.y / 2), colour(palette().brand_text),
                 PRODUCT_NAME);
}

// Minimise and close, for the frameless window only.
void draw_window_controls(ImDrawList* draw, const Card& card, const ScreenInputs& in, ScreenActions& actions)
{
    const ThemePalette& colours = palette();
    const auto control = [&](const char* id, float right, Control which) {
        const ImVec2 min = card.at(card.width - right - CONTROL_SIZE, CONTROL_TOP);
        const ImVec2 max = card.at(card.width - right, CONTROL_TOP + CONTROL_SIZE);
        ImGui::SetCursorScreenPos(min);
        const bool clicked = ImGui::InvisibleButton(id, ImVec2(max.x - min.x, max.y - min.y));
        if (ImGui::IsItemHovered())
            draw->AddRectFilled(min, max, colour(colours.hover_fill), card.px(CONTROL_RADIUS));
        if (ring_on(in, which))
            draw_focus_ring(draw, card, min, max, card.px(CONTROL_RADIUS));
        return std::pair{clicked, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2)};
    };
    const ImU32 glyph = colour(colours.accent);
    const float stroke = card.px(GLYPH_STROKE);

    const auto [minimise, m] = control("min", MINIMISE_RIGHT, Control::Minimise);
    draw->AddLine(ImVec2(m.x - card.px(6), m.y), ImVec2(m.x + card.px(6), m.y), glyph, stroke);
    actions.minimise = actions.minimise || minimise;

    const auto [close, c] = control("close", CLOSE_RIGHT, Control::WindowClose);
    const float arm = card.px(5.5f);
    draw->AddLine(ImVec2(c.x - arm, c.y - arm), ImVec2(c.x + arm, c.y + arm), glyph, stroke);
    draw->AddLine(ImVec2(c.x - arm, c.y + arm), ImVec2(c.x + arm, c.y - arm), glyph, stroke);
    actions.close = actions.close || close;
}

void activate(Control control, ScreenActions& actions)
{
    switch (control) {
    case Control::TryAgain: actions.retry = true; break;
    case Control::Close:
    case Control::WindowClose: actions.close = true; break;
    case Control::Minimise: actions.minimise = true; break;
    }
}

// The frame's pointer presses and keys applied to the focus of `view`.
void apply_keyboard(KeyboardFocus& focus, std::span<const FocusKey> keys, View view, bool window_controls,
                    ScreenActions& actions)
{
    show_view(focus, view);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        pointer_pressed(focus);
    const ViewControls controls = view_controls(view, window_controls);
    for (FocusKey key : keys) {
        if (const std::optional<Control> activated = press_key(focus, controls, key))
            activate(*activated, actions);
    }
}

}  // namespace

const ScreenTexts& screen_texts(DisplayLanguage language)
{
    return language == DisplayLanguage::Chinese ? CHINESE : ENGLISH;
}

std::string all_screen_texts(DisplayLanguage language)
{
    const ScreenTexts& t = screen_texts(language);
    std::string all(PRODUCT_NAME);
    all += UNKNOWN_ERROR;
    for (std::string_view text : {t.downloading, t.preparing, t.installing, t.updating, t.almost_done, t.starting,
                                  t.all_done, t.open_manually, t.failed, t.log_label, t.try_again, t.close})
        all += text;
    return all;
}

float fit_text_size(const TextFonts& fonts, std::string_view text, float start, float max_width)
{
    float size = start;
    while (size > SMALLEST_TEXT && measure(fonts.at(size), text).x > max_width)
        size -= 1.0f;
    return size;
}

std::vector<std::string> failure_message_lines(const ImFont* font, std::string_view message, float width)
{
    std::vector<std::string> lines;
    const char* s = message.data();
    const char* end = s + message.size();
    while (s < end && lines.size() < 2) {
        const char* line_end = std::find(s, end, '\n');
        const char* wrap = font->CalcWordWrapPositionA(1.0f, s, line_end, width);
        if (wrap == s && s < line_end) {  // not even one character fits: take one
            unsigned int ignored = 0;
            wrap = s + ImTextCharFromUtf8(&ignored, s, line_end);
        }
        std::string line(s, wrap);
        trim_trailing_blanks(line);
        lines.push_back(std::move(line));
        s = wrap;
        while (s < end && (*s == ' ' || *s == '\t'))
            ++s;
        if (s < end && *s == '\n')
            ++s;
    }
    if (s < end)
        lines.back() = with_ellipsis(font, lines.back(), width);
    return lines;
}

std::string elide_line(const ImFont* font, std::string_view text, float width)
{
    if (measure(font, text).x <= width)
        return std::string(text);
    return with_ellipsis(font, std::string(text), width);
}

ScreenActions draw_screen(ImVec2 min, ImVec2 max, const ScreenInputs& in)
{
    const ThemePalette& colours = palette();
    const float scale = in.fonts->pixels_per_point;
    const Card card{min, scale, (max.x - min.x) / scale, (max.y - min.y) / scale};
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ScreenActions actions;
    ImGui::PushID("setup-screen");

    draw->AddRectFilled(min, max, colour(colours.card_fill), card.px(CARD_RADIUS));
    draw->AddImage(in.glow, card.at(0, card.height - GLOW_HEIGHT_POINTS), max, ImVec2(0, 0), ImVec2(1, 1),
                   IM_COL32(255, 255, 255, in.glow_alpha));
    stroke_inside(draw, min, max, card.px(CARD_RADIUS), colour(colours.card_border), card.px(BORDER));

    // The whole card moves the window. Submitted first, it lets the widgets
    // added after it take the pointer where they lie.
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton("card-drag", ImVec2(max.x - min.x, max.y - min.y),
                           ImGuiButtonFlags_MouseButtonLeft | int(ImGuiButtonFlags_AllowItemOverlap));
    ImGui::SetItemAllowOverlap();
    actions.start_drag = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);

    const bool manual_done = in.phase == Phase::Done && in.launch_manually && in.progress > 0.995f;
    const bool window_controls = !opaque_window.load(std::memory_order_relaxed);
    if (in.focus) {
        const View view = in.phase == Phase::Failed ? View::Failure : manual_done ? View::ManualDone : View::Working;
        apply_keyboard(*in.focus, in.keys, view, window_controls, actions);
    }
    if (in.phase == Phase::Failed)
        draw_failure_view(draw, card, in, actions);
    else
        draw_progress_view(draw, card, in, manual_done, actions);
    if (!manual_done)
        draw_brand_row(draw, card, in);
    if (window_controls)
        draw_window_controls(draw, card, in, actions);

    ImGui::PopID();
    return actions;
}

}  // namespace corvane
