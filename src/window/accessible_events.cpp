#include "window/accessible_events.h"

#include <algorithm>
#include <charconv>

namespace corvane {
namespace {

const AccessibleElement* find_element(const std::vector<AccessibleElement>& elements, const std::string& id)
{
    const auto found =
        std::find_if(elements.begin(), elements.end(), [&](const AccessibleElement& e) { return e.id == id; });
    return found == elements.end() ? nullptr : &*found;
}

std::optional<size_t> focused_index(const std::vector<AccessibleElement>& elements)
{
    const auto found =
        std::find_if(elements.begin(), elements.end(), [](const AccessibleElement& e) { return e.focused; });
    if (found == elements.end())
        return std::nullopt;
    return size_t(found - elements.begin());
}

bool same_ids(const std::vector<AccessibleElement>& a, const std::vector<AccessibleElement>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const AccessibleElement& x, const AccessibleElement& y) { return x.id == y.id; });
}

// The tenth of the bar a value like "42%" lies in.
int tenth_of(const std::string& percent)
{
    int value = 0;
    std::from_chars(percent.data(), percent.data() + percent.size(), value);
    return value / 10;
}

// Whether the bar's `value` is told now: it differs from what was told last,
// and a second has passed since or it reached another tenth.
bool progress_due(const AccessibleTold& told, const std::string& value, std::chrono::steady_clock::time_point time)
{
    if (!told.progress || *told.progress == value)
        return false;
    return time - told.progress_at >= PROGRESS_TELLING_INTERVAL || tenth_of(*told.progress) != tenth_of(value);
}

}  // namespace

std::vector<AccessibleEvent> accessible_events(AccessibleTold& told, const std::vector<AccessibleElement>& now,
                                               std::chrono::steady_clock::time_point time)
{
    using enum AccessibleEventKind;
    std::vector<AccessibleEvent> events;
    if (!same_ids(told.elements, now))
        events.push_back({Reorder, std::nullopt});

    for (size_t i = 0; i < now.size(); ++i) {
        const AccessibleElement& element = now[i];
        const AccessibleElement* before = find_element(told.elements, element.id);
        const bool bar = element.role == AccessibleRole::ProgressBar;
        if (!before) {
            if (element.alert)
                events.push_back({Alert, i});
            if (bar) {  // a bar that appears is read with it: its value counts as told
                told.progress = element.value;
                told.progress_at = time;
            }
            continue;
        }
        if (before->name != element.name)
            events.push_back({NameChange, i});
        if (bar && progress_due(told, element.value, time)) {
            events.push_back({ValueChange, i});
            told.progress = element.value;
            told.progress_at = time;
        }
    }

    // The focus moves to a control; when the focused one is gone (the view
    // changed under it), back to the window itself.
    const std::optional<size_t> focused = focused_index(now);
    const std::optional<size_t> focused_before = focused_index(told.elements);
    if (focused && (!focused_before || told.elements[*focused_before].id != now[*focused].id))
        events.push_back({Focus, focused});
    else if (!focused && focused_before)
        events.push_back({Focus, std::nullopt});

    told.elements = now;
    return events;
}

}  // namespace corvane
