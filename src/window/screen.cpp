/*
 * Paints one frame of the setup window with Dear ImGui and collects what the user asked for in it.
 * Points on the card are mapped to pixels, then the background, a drag area, the progress or
 * failure view and the extra controls are laid over each other. Clicks, keys and presses from
 * assistive technology end as flags in one ScreenFrame, next to descriptions of painted elements.
 * The order matters: keys are applied before the controls are drawn, so the focus ring is current,
 * and later widgets take the pointer from the drag area.
 */
#include "window/screen.h"

#include <imgui_internal.h>  // ImGuiButtonFlags_AllowItemOverlap

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <tuple>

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
// The close control covers 14 to 44 points from the right edge, so this leaves 10 points between
// the two controls.
constexpr float MINIMISE_RIGHT = 54.0f;  // from the right edge
constexpr float CONTROL_RADIUS = 6.0f;
constexpr float GLYPH_STROKE = 2.0f;
constexpr float BORDER = 1.0f;
constexpr float FOCUS_RING_GAP = 3.0f;  // between a control and the ring's outer edge
// The ring's outer edge lies 3 points out, so a stroke of 2 leaves 1 point free between ring and
// control.
constexpr float FOCUS_RING_WIDTH = 2.0f;
constexpr float FOCUS_RING_CLEARANCE = 1.0f;  // between the ring and a text above it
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
    .minimise = "Minimize",
    .press = "Press",
};

// The log label ends in a full-width colon with no space, where the English one has a colon and a
// space, because the path is appended directly to it.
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
    .minimise = "最小化",
    .press = "按下",
};

// Maps the card's points onto the window's pixels.
struct Card {
    // The card's top-left corner in the window's pixels.
    ImVec2 origin;
    float scale;  // pixels per point
    float width;  // points
    float height;

    // For positions: with origin (100, 50) and scale 1.5, the point (44, 100) lands on pixel (166,
    // 200).
    ImVec2 at(float x, float y) const { return {origin.x + x * scale, origin.y + y * scale}; }
    // For lengths: the origin is not added, so the result must not be used as a position.
    float px(float points) const { return points * scale; }
    float centre_x() const { return width / 2; }
};

// One frame being painted: where, from what, and what it reports.
struct Painter {
    ImDrawList* draw;
    Card card;
    // The references point at draw_screen's arguments and locals, so a Painter must not outlive
    // that call.
    const ScreenInputs& in;
    const ThemePalette& colours;
    const ScreenTexts& texts;
    ScreenFrame& out;

    // Tells assistive technology about what was just painted over [min, max].
    AccessibleElement& describe(AccessibleRole role, std::string_view id, std::string name, ImVec2 min, ImVec2 max)
    {
        AccessibleElement& element = out.elements.emplace_back();
        element.role = role;
        element.id = id;
        element.name = std::move(name);
        element.left = min.x;
        element.top = min.y;
        element.right = max.x;
        element.bottom = max.y;
        // Callers use the returned reference at once to add a value, an action or the alert mark,
        // before the next element is appended.
        return element;
    }
};

// A button the screen paints.
struct Button {
    // Serves both as the toolkit's id and as the id by which assistive technology names the button
    // it pressed.
    const char* id;
    ImVec2 centre;  // pixels
    std::string_view label;
    bool primary;
    Control control;  // as the keyboard knows it
    float clear_below = -FLT_MAX;  // pixels: the bottom of a text above it, which the focus ring keeps clear of
};

ImU32 colour(Rgba c)
{
    return IM_COL32(c.r, c.g, c.b, c.a);
}

// Measures in pixels at the font's own size, with no width limit and no wrapping. A newline inside
// the text would add a line to the height.
ImVec2 measure(const ImFont* font, std::string_view text)
{
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Removes one whole UTF-8 character. Continuation bytes have the form 10xxxxxx and go first, then
// the lead byte: for "…" (E2 80 A6) that is A6, 80, then E2. Dropping a single byte would leave
// broken UTF-8 behind. An empty text stays empty.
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
    // The ellipsis is measured along with the text. If it does not fit even alone, the loop ends
    // on an empty text and the ellipsis is returned all the same.
    while (!text.empty() && measure(font, text + std::string(ELLIPSIS)).x > width)
        pop_character(text);
    // Avoids a gap before the ellipsis when the cut falls just after a space. The text can only
    // get narrower, so it still fits.
    trim_trailing_blanks(text);
    return text + std::string(ELLIPSIS);
}

// A stroke of `thickness` drawn inside the rounded rectangle's edge.
void stroke_inside(ImDrawList* draw, ImVec2 min, ImVec2 max, float radius, ImU32 col, float thickness)
{
    // A stroke is centred on its path. Moving the path in by half the thickness keeps the whole
    // stroke inside the box, and the smaller radius keeps the corners parallel to the outer edge.
    const float half = thickness / 2;
    draw->PathRect(ImVec2(min.x + half, min.y + half), ImVec2(max.x - half, max.y - half), radius - half);
    draw->PathStroke(col, ImDrawFlags_Closed, thickness);
}

void draw_text_at(ImDrawList* draw, const ImFont* font, ImVec2 top_left, ImU32 col, std::string_view text)
{
    draw->AddText(font, font->FontSize, top_left, col, text.data(), text.data() + text.size());
}

// One line of text centred on `centre` (pixels), shrunk from `start` points
// while wider than `max_width` (pixels). Returns the text's box.
ImRect draw_centred_text(ImDrawList* draw, const TextFonts& fonts, std::string_view text, ImVec2 centre, float start,
                         float max_width, ImU32 col)
{
    // The size is chosen in points, while the width is compared in pixels. At the smallest size
    // the text may still be wider than `max_width`, and is then drawn in full.
    const ImFont* font = fonts.at(fit_text_size(fonts, text, start, max_width));
    const ImVec2 size = measure(font, text);
    const ImVec2 top_left(centre.x - size.x / 2, centre.y - size.y / 2);
    draw_text_at(draw, font, top_left, col, text);
    return ImRect(top_left, ImVec2(top_left.x + size.x, top_left.y + size.y));
}

// The keyboard focus ring around the control [min, max] of corner `radius`.
// Where a text lies close above (the log line over the failure view's
// buttons), the ring's top edge moves down to keep a point clear of it: a
// ring through the glyphs would read as a strike-through.
void draw_focus_ring(Painter& p, ImVec2 min, ImVec2 max, float radius, float clear_below)
{
    const float gap = p.card.px(FOCUS_RING_GAP);
    // Example in points, with a log font 11.5 high: the log line ends at 173.25 + 11.5 = 184.75
    // and the button starts at 204.6 − 17 = 187.6. A ring 3 points out would start at 184.6,
    // inside the text, so its top moves to 185.75. With -FLT_MAX as `clear_below` the normal gap
    // wins.
    const float top = std::max(min.y - gap, clear_below + p.card.px(FOCUS_RING_CLEARANCE));
    stroke_inside(p.draw, ImVec2(min.x - gap, top), ImVec2(max.x + gap, max.y + gap), radius + gap,
                  colour(p.colours.focus_ring), p.card.px(FOCUS_RING_WIDTH));
}

bool has_focus(const ScreenInputs& in, Control control)
{
    // An empty `focused` compares unequal to a control, so this is false while nothing has the
    // focus. Unlike ring_on, it does not ask whether the ring is showing.
    return in.focus && in.focus->focused == control;
}

bool ring_on(const ScreenInputs& in, Control control)
{
    return in.focus && shows_ring(*in.focus, control);
}

// Assistive technology pressed the button `id` since the last frame.
bool pressed_by_assistive_technology(const ScreenInputs& in, std::string_view id)
{
    // Ids are compared as whole strings, so "close", "close-err" and "manual-close" stay three
    // different buttons.
    return std::find(in.pressed.begin(), in.pressed.end(), id) != in.pressed.end();
}

// An invisible toolkit button over [min, max], described for assistive
// technology; true when clicked, or pressed by assistive technology.
bool button_area(Painter& p, const char* id, ImVec2 min, ImVec2 max, std::string_view name, Control control)
{
    // The toolkit places its next item at the cursor, so this has to come right before the button.
    ImGui::SetCursorScreenPos(min);
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(max.x - min.x, max.y - min.y));
    AccessibleElement& described = p.describe(AccessibleRole::Button, id, std::string(name), min, max);
    described.action = p.texts.press;
    described.focused = has_focus(p.in, control);
    return clicked || pressed_by_assistive_technology(p.in, id);
}

// A pill-shaped button; true when clicked.
bool draw_button(Painter& p, const Button& button)
{
    const ImFont* font = p.in.fonts->at(BUTTON_SIZE);
    const ImVec2 label_size = measure(font, button.label);
    // The label sets the width: the padding adds 20 points on each side, so a longer translation
    // widens the button rather than shrinking the text.
    const ImVec2 size(label_size.x + p.card.px(BUTTON_PADDING), p.card.px(BUTTON_HEIGHT));
    const ImVec2 min(button.centre.x - size.x / 2, button.centre.y - size.y / 2);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    // Half the height as corner radius makes both ends semicircles, 17 points at a height of 34.
    const float radius = size.y / 2;

    // Submitted before anything is painted, because the hover state that picks the colours is
    // known only afterwards.
    const bool clicked = button_area(p, button.id, min, max, button.label, button.control);
    // Refers to the item submitted last, which is the invisible button of button_area. Another
    // toolkit item placed in between would change the answer.
    const bool hovered = ImGui::IsItemHovered();
    const ThemePalette& colours = p.colours;
    ImU32 label = colour(colours.primary_label);
    if (button.primary) {
        p.draw->AddRectFilled(min, max, colour(hovered ? colours.accent_hover : colours.accent), radius);
    } else {
        p.draw->AddRectFilled(min, max, colour(hovered ? colours.hover_fill : colours.secondary_fill), radius);
        stroke_inside(p.draw, min, max, radius, colour(colours.card_border), p.card.px(BORDER));
        label = colour(hovered ? colours.hover_label : colours.secondary_label);
    }
    draw_text_at(p.draw, font, ImVec2(button.centre.x - label_size.x / 2, button.centre.y - label_size.y / 2), label,
                 button.label);
    if (ring_on(p.in, button.control))
        draw_focus_ring(p, min, max, radius, button.clear_below);
    return clicked;
}

std::string_view status_text(const ScreenInputs& in, const ScreenTexts& texts, bool manual_done)
{
    switch (in.phase) {
    case Phase::Connecting:
    case Phase::Downloading: return texts.downloading;
    case Phase::Extracting: return texts.preparing;
    case Phase::Installing:
        // Comes before the upgrade check, so after 25 seconds an embedded installer's text is the
        // same for an update and a first installation. By then the target of its clock-driven bar
        // has reached 0.85 and rises more slowly.
        if (in.state->from_payload.load() && in.run_age >= ALMOST_DONE_AFTER)
            return texts.almost_done;
        return in.state->is_upgrade.load() ? texts.updating : texts.installing;
    case Phase::Launching: return texts.starting;
    case Phase::Done: return manual_done ? texts.open_manually : texts.all_done;
    case Phase::Failed: break;
    }
    // Serves Failed and values outside the enumeration. draw_screen paints the failure view for
    // Failed, so it does not ask for this text then.
    return texts.failed;
}

// A progress bar's value as assistive technology reads it: "42%".
std::string percent_text(float progress)
{
    // Clamped before rounding, so the result stays within 0% and 100%. A progress of 0.996 already
    // reads as "100%".
    return std::to_string(std::lround(std::clamp(progress, 0.0f, 1.0f) * 100.0f)) + "%";
}

void draw_progress_view(Painter& p, bool manual_done)
{
    const Card& card = p.card;
    const ScreenInputs& in = p.in;
    const float cx = card.centre_x();

    const std::string_view status = status_text(in, p.texts, manual_done);
    const ImRect status_box = draw_centred_text(p.draw, *in.fonts, status, card.at(cx, STATUS_Y),
                                                manual_done ? OPEN_MANUALLY_SIZE : STATUS_SIZE,
                                                card.px(card.width - 2 * STATUS_MARGIN), colour(p.colours.status_text));
    p.describe(AccessibleRole::Text, "status", std::string(status), status_box.Min, status_box.Max);

    const float track_width = card.width - 2 * TRACK_MARGIN;
    // TRACK_Y is the centre line: 183.15 − 3.5 puts the top at 179.65 and the bottom at 186.65.
    const float track_top = TRACK_Y - TRACK_HEIGHT / 2;
    const ImVec2 track_min = card.at(TRACK_MARGIN, track_top);
    const ImVec2 track_max = card.at(TRACK_MARGIN + track_width, track_top + TRACK_HEIGHT);
    p.draw->AddRectFilled(track_min, track_max, colour(p.colours.track), card.px(TRACK_RADIUS));
    p.describe(AccessibleRole::ProgressBar, "progress", "", track_min, track_max).value = percent_text(in.progress);

    // Narrower than the track's height the rounded ends would not fit. The
    // fill ends on a whole pixel: a bar that creeps by less than a pixel
    // paints the same picture, which is then not drawn again.
    const float fill_width = std::clamp(in.progress, 0.0f, 1.0f) * track_width;
    // On a track 400 points wide, nothing is filled until progress reaches 7 ÷ 400 = 0.0175.
    if (fill_width >= TRACK_HEIGHT) {
        // The phase alone is not enough: the smoothed bar still lags when Launching begins, and it
        // keeps the accent colour until it has nearly arrived.
        const bool finished =
            (in.phase == Phase::Launching || in.phase == Phase::Done) && in.progress > 0.995f;
        const float fill_right = std::round(track_min.x + card.px(fill_width));
        p.draw->AddRectFilled(track_min, ImVec2(fill_right, track_max.y),
                              colour(finished ? p.colours.success : p.colours.accent), card.px(TRACK_RADIUS));
    }

    // The condition itself draws the button, and its first half keeps the button off the other
    // views. The flag is only ever set to true here, so a close already requested by a key
    // survives.
    if (manual_done &&
        draw_button(p, {"manual-close", card.at(cx, MANUAL_CLOSE_Y), p.texts.close, true, Control::Close}))
        p.out.actions.close = true;
}

void draw_failure_view(Painter& p)
{
    const Card& card = p.card;
    const ScreenInputs& in = p.in;
    const float cx = card.centre_x();
    const float text_width = card.px(card.width - 2 * FAILURE_MARGIN);

    const ImRect title = draw_centred_text(p.draw, *in.fonts, p.texts.failed, card.at(cx, TITLE_Y), TITLE_SIZE,
                                           text_width, colour(p.colours.error_title));
    p.describe(AccessibleRole::Text, "title", std::string(p.texts.failed), title.Min, title.Max);

    // Assistive technology is told the whole message; the screen shows two lines of it.
    const ImFont* message_font = in.fonts->at(MESSAGE_SIZE);
    const std::string message = in.state->failure_message().value_or(std::string(UNKNOWN_ERROR));
    const ImVec2 message_top = card.at(cx, MESSAGE_TOP);
    // Starts as an empty box at the text's top centre. Its bottom edge doubles as the position of
    // the next line, so the box must grow after each line, or the lines would be painted over each
    // other.
    ImRect message_box(message_top, message_top);
    // With a font 13 points high, the two lines start at 138.6 and 151.6 and end at 164.6, above
    // the log line at 173.25.
    for (const std::string& line : failure_message_lines(message_font, message, text_width)) {
        const float line_width = measure(message_font, line).x;
        const ImVec2 line_left(message_top.x - line_width / 2, message_box.Max.y);
        draw_text_at(p.draw, message_font, line_left, colour(p.colours.error_text), line);
        message_box.Add(ImRect(line_left, ImVec2(line_left.x + line_width, line_left.y + message_font->FontSize)));
    }
    p.describe(AccessibleRole::Text, "message", message, message_box.Min, message_box.Max).alert = true;

    const ImFont* log_font = in.fonts->at(LOG_SIZE);
    const std::string log_line = std::string(p.texts.log_label) + display_path(log_file_path());
    // Only the painted line is shortened; the description below gets the full path.
    const std::string shown_log_line = elide_line(log_font, log_line, card.px(card.width - 2 * LOG_MARGIN));
    const ImVec2 log_centre = card.at(cx, LOG_TOP);
    const ImVec2 log_size = measure(log_font, shown_log_line);
    // Centred across the card only: LOG_TOP is the line's upper edge, not its middle as in
    // draw_centred_text.
    const ImVec2 log_left(log_centre.x - log_size.x / 2, log_centre.y);
    const ImVec2 log_right(log_left.x + log_size.x, log_left.y + log_size.y);
    draw_text_at(p.draw, log_font, log_left, colour(p.colours.log_text), shown_log_line);
    p.describe(AccessibleRole::Text, "log", log_line, log_left, log_right);

    // In pixels, as draw_focus_ring expects. Both buttons pass it on to keep their ring off the
    // log line.
    const float log_bottom = log_right.y;
    if (draw_button(p, {"retry", card.at(cx - BUTTONS_OFFSET, BUTTONS_Y), p.texts.try_again, true, Control::TryAgain,
                        log_bottom}))
        p.out.actions.retry = true;
    if (draw_button(p, {"close-err", card.at(cx + BUTTONS_OFFSET, BUTTONS_Y), p.texts.close, false, Control::Close,
                        log_bottom}))
        p.out.actions.close = true;
}

void draw_brand_row(Painter& p)
{
    const Card& card = p.card;
    const ImFont* font = p.in.fonts->at(BRAND_SIZE);
    const ImVec2 name_size = measure(font, PRODUCT_NAME);
    // The name is measured in pixels, so it is divided by the scale before points are added. A
    // name of 150 pixels at scale 1.5 is 100 points; with logo and gap the row is 144 wide and
    // starts 72 left of the centre.
    const float left = card.centre_x() - (name_size.x / card.scale + LOGO_SIZE + LOGO_GAP) / 2;
    p.draw->AddImage(p.in.logo, card.at(left, BRAND_Y - LOGO_SIZE / 2),
                     card.at(left + LOGO_SIZE, BRAND_Y + LOGO_SIZE / 2));
    const ImVec2 name_left = card.at(left + LOGO_SIZE + LOGO_GAP, BRAND_Y);
    draw_text_at(p.draw, font, ImVec2(name_left.x, name_left.y - name_size.y / 2), colour(p.colours.brand_text),
                 PRODUCT_NAME);
}

// Minimise and close, for the frameless window only.
void draw_window_controls(Painter& p)
{
    const Card& card = p.card;
    const ThemePalette& colours = p.colours;
    const float stroke = card.px(GLYPH_STROKE);
    // The control's area; returns whether it was clicked, its centre and its glyph's colour.
    const auto control = [&](const char* id, float right, std::string_view name, Control which) {
        // `right` is the distance from the card's right edge to the control's right edge, so the
        // control's size is subtracted as well to find its left edge.
        const ImVec2 min = card.at(card.width - right - CONTROL_SIZE, CONTROL_TOP);
        const ImVec2 max = card.at(card.width - right, CONTROL_TOP + CONTROL_SIZE);
        const bool clicked = button_area(p, id, min, max, name, which);
        const bool hovered = ImGui::IsItemHovered();
        // Filled before the caller draws the glyph, which would otherwise be covered.
        if (hovered)
            p.draw->AddRectFilled(min, max, colour(colours.hover_fill), card.px(CONTROL_RADIUS));
        if (ring_on(p.in, which))
            draw_focus_ring(p, min, max, card.px(CONTROL_RADIUS), -FLT_MAX);
        return std::tuple{clicked, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2),
                          colour(hovered ? colours.hover_label : colours.accent)};
    };

    const auto [minimise, m, minimise_glyph] = control("min", MINIMISE_RIGHT, p.texts.minimise, Control::Minimise);
    p.draw->AddLine(ImVec2(m.x - card.px(6), m.y), ImVec2(m.x + card.px(6), m.y), minimise_glyph, stroke);
    // Combined with the earlier value because a key may already have requested this in the same
    // frame; a plain assignment would lose it.
    p.out.actions.minimise = p.out.actions.minimise || minimise;

    const auto [close, c, close_glyph] = control("close", CLOSE_RIGHT, p.texts.close, Control::WindowClose);
    const float arm = card.px(5.5f);
    p.draw->AddLine(ImVec2(c.x - arm, c.y - arm), ImVec2(c.x + arm, c.y + arm), close_glyph, stroke);
    p.draw->AddLine(ImVec2(c.x - arm, c.y + arm), ImVec2(c.x + arm, c.y - arm), close_glyph, stroke);
    p.out.actions.close = p.out.actions.close || close;
}

// Gives a key the same effect as a click on the control. Flags are set and not cleared, so several
// keys in one frame can add up.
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
    // Must come before the keys: after a change of view, the old focus could name a control that
    // is no longer on screen.
    show_view(focus, view);
    // Handled before the keys, so a key in the same frame can bring the ring back.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        pointer_pressed(focus);
    const ViewControls controls = view_controls(view, window_controls);
    // Keys are applied in order on the same focus, so Tab followed by Enter within one frame
    // activates the control Tab has just reached.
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
    // `minimise` and `press` are left out because they are handed to assistive technology and not
    // painted. The ellipsis comes in through the texts that end with it.
    for (std::string_view text : {t.downloading, t.preparing, t.installing, t.updating, t.almost_done, t.starting,
                                  t.all_done, t.open_manually, t.failed, t.log_label, t.try_again, t.close})
        all += text;
    return all;
}

float fit_text_size(const TextFonts& fonts, std::string_view text, float start, float max_width)
{
    float size = start;
    // Goes down a point at a time and stops at 14, so a start of 22 tries at most 21, 20 and so on
    // to 14. A start of 14 or less is returned unchanged, whether it fits or not.
    while (size > SMALLEST_TEXT && measure(fonts.at(size), text).x > max_width)
        size -= 1.0f;
    return size;
}

std::vector<std::string> failure_message_lines(const ImFont* font, std::string_view message, float width)
{
    std::vector<std::string> lines;
    const char* s = message.data();
    const char* end = s + message.size();
    // Each pass moves `s` forward, by at least one character or by the newline it stands on, so
    // the loop ends for any width.
    while (s < end && lines.size() < 2) {
        const char* line_end = std::find(s, end, '\n');
        // The search stops at the next newline, so a line ends at whichever comes first, the wrap
        // or the newline.
        const char* wrap = font->CalcWordWrapPositionA(1.0f, s, line_end, width);
        if (wrap == s && s < line_end) {  // not even one character fits: take one
            unsigned int ignored = 0;
            wrap = s + ImTextCharFromUtf8(&ignored, s, line_end);
        }
        std::string line(s, wrap);
        trim_trailing_blanks(line);
        lines.push_back(std::move(line));
        s = wrap;
        // Blanks at the break belong to neither line; without this the next line would start
        // indented and look off centre.
        while (s < end && (*s == ' ' || *s == '\t'))
            ++s;
        // Takes a single newline, so an empty line counts as one of the two: "a", two newlines and
        // "b" give "a" and "…".
        if (s < end && *s == '\n')
            ++s;
    }
    // Text left over means the loop stopped at two lines, so back() has an element. An empty
    // message does not get here, and trailing blanks or one trailing newline cause no ellipsis.
    if (s < end)
        lines.back() = with_ellipsis(font, lines.back(), width);
    return lines;
}

std::string elide_line(const ImFont* font, std::string_view text, float width)
{
    // A text that fits exactly is kept whole; the room for the ellipsis is taken only when
    // something has to be cut.
    if (measure(font, text).x <= width)
        return std::string(text);
    return with_ellipsis(font, std::string(text), width);
}

ScreenFrame draw_screen(ImVec2 min, ImVec2 max, const ScreenInputs& in)
{
    const float scale = in.fonts->pixels_per_point;
    ScreenFrame out;
    // The card's size is turned into points: 800 pixels at scale 2 are 400 points.
    Painter p{ImGui::GetWindowDrawList(), Card{min, scale, (max.x - min.x) / scale, (max.y - min.y) / scale}, in,
              *in.colours, screen_texts(in.language), out};
    // Keeps the ids used below in a scope of their own. It needs the matching PopID before the
    // return, so an early return must not be added in between.
    ImGui::PushID("setup-screen");

    p.draw->AddRectFilled(min, max, colour(p.colours.card_fill), p.card.px(CARD_RADIUS));
    // The glow fills the card's lowest 96 points. Its strength is set by the tint's alpha, so the
    // same image serves the whole pulse. The border follows, so that the glow does not cover it.
    if (in.glow_alpha > 0)
        p.draw->AddImage(in.glow, p.card.at(0, p.card.height - GLOW_HEIGHT_POINTS), max, ImVec2(0, 0), ImVec2(1, 1),
                         IM_COL32(255, 255, 255, in.glow_alpha));
    stroke_inside(p.draw, min, max, p.card.px(CARD_RADIUS), colour(p.colours.card_border), p.card.px(BORDER));

    // The whole card moves the window. Submitted first, it lets the widgets
    // added after it take the pointer where they lie.
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton("card-drag", ImVec2(max.x - min.x, max.y - min.y),
                           ImGuiButtonFlags_MouseButtonLeft | int(ImGuiButtonFlags_AllowItemOverlap));
    ImGui::SetItemAllowOverlap();
    // True in each frame of a drag that began on the card itself. A press that began on a button
    // makes that button the active item and does not move the window.
    out.actions.start_drag = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);

    // Until the bar has arrived, a run to be opened by hand still counts as Working and reads "All
    // done", without the close button.
    const bool manual_done = in.phase == Phase::Done && in.launch_manually && in.progress > 0.995f;
    // A framed window is marked opaque by walk_renderer_ladder and gets no painted controls, so
    // the keyboard must not be offered them either.
    const bool window_controls = !opaque_window.load(std::memory_order_relaxed);
    // Without a focus object the keys are ignored, and ring_on and has_focus answer false.
    if (in.focus) {
        const View view = in.phase == Phase::Failed ? View::Failure : manual_done ? View::ManualDone : View::Working;
        apply_keyboard(*in.focus, in.keys, view, window_controls, out.actions);
    }
    if (in.phase == Phase::Failed)
        draw_failure_view(p);
    else
        draw_progress_view(p, manual_done);
    // The manual view's close button is centred at 257.4 and the brand row at 260.7, so they would
    // overlap. The failure view's buttons end at 221.6, above the logo's top at 243.7.
    if (!manual_done)
        draw_brand_row(p);
    if (window_controls)
        draw_window_controls(p);

    ImGui::PopID();
    return out;
}

}  // namespace corvane
