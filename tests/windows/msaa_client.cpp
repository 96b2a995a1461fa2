/*
 * Reads another process's window through MSAA and turns it into plain values that tests can
 * compare as text. A test gets the root from client_object, reads its children into AccessibleNode
 * copies and renders them with describe. Waiting goes through pump_messages_until, which also lets
 * WinEvents reach the recorder, since they are delivered only while this thread handles messages.
 * COM must be initialised on the calling thread first, for which the header has ComClient.
 */
#include "msaa_client.h"

#include <algorithm>

namespace corvane::testing {
namespace {

// A WinEvent callback receives no user data, so this pointer is its only way to the recorder.
WinEventRecorder* recording = nullptr;  // the callback's recorder: one at a time, on the test's thread

// The result holds a plain number and owns nothing, so callers need not clear it. CHILDID_SELF
// names the object itself.
VARIANT child_id(LONG child)
{
    VARIANT id;
    VariantInit(&id);
    id.vt = VT_I4;
    id.lVal = child;
    return id;
}

// One text property of a child, or "" when it has none.
std::string read_text(IAccessible* object, HRESULT (STDMETHODCALLTYPE IAccessible::*property)(VARIANT, BSTR*),
                      const VARIANT& id)
{
    BSTR text = nullptr;
    std::string narrow;
    // A property that is absent may return S_FALSE, which counts as success but leaves the text
    // null, hence the second test.
    if (SUCCEEDED((object->*property)(id, &text)) && text)
        narrow = narrow_text(std::wstring(text, SysStringLen(text)));
    // Accepts null, so one call serves both outcomes.
    SysFreeString(text);
    return narrow;
}

// Other roles keep their number, so ROLE_SYSTEM_CLIENT reads "role 10" and a failed comparison
// still shows what was found.
std::string role_name(LONG role)
{
    switch (role) {
    case ROLE_SYSTEM_DIALOG: return "dialog";
    case ROLE_SYSTEM_STATICTEXT: return "text";
    case ROLE_SYSTEM_PROGRESSBAR: return "progress bar";
    case ROLE_SYSTEM_PUSHBUTTON: return "button";
    default: return "role " + std::to_string(role);
    }
}

}  // namespace

ComPtr<IAccessible> client_object(HWND window)
{
    ComPtr<IAccessible> object;
    if (FAILED(AccessibleObjectFromWindow(window, DWORD(OBJID_CLIENT), __uuidof(IAccessible),
                                          reinterpret_cast<void**>(object.GetAddressOf()))))
        return nullptr;
    return object;
}

// Each property is asked for separately, and one that fails keeps its default without spoiling the
// rest.
AccessibleNode read_node(IAccessible* object, LONG child)
{
    const VARIANT id = child_id(child);
    AccessibleNode node;
    node.child = child;
    node.name = read_text(object, &IAccessible::get_accName, id);
    node.value = read_text(object, &IAccessible::get_accValue, id);
    node.action = read_text(object, &IAccessible::get_accDefaultAction, id);
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(object->get_accRole(id, &value)) && value.vt == VT_I4)
        node.role = value.lVal;
    // Frees whatever a role of another type may hold and empties the variant for the state call.
    VariantClear(&value);
    if (SUCCEEDED(object->get_accState(id, &value)) && value.vt == VT_I4)
        node.state = value.lVal;
    VariantClear(&value);
    LONG left = 0, top = 0, width = 0, height = 0;
    // accLocation gives a size, while RECT wants edges: left 100 and width 80 make right 180.
    if (SUCCEEDED(object->accLocation(&left, &top, &width, &height, id)))
        node.place = {left, top, left + width, top + height};
    return node;
}

std::vector<AccessibleNode> read_children(IAccessible* object)
{
    LONG count = 0;
    if (FAILED(object->get_accChildCount(&count)) || count <= 0)
        return {};
    // The elements start zeroed, which is VT_EMPTY, so clearing them is valid.
    std::vector<VARIANT> ids(static_cast<size_t>(count));
    LONG obtained = 0;
    if (FAILED(AccessibleChildren(object, 0, count, ids.data(), &obtained)))
        return {};
    std::vector<AccessibleNode> nodes;
    for (LONG i = 0; i < obtained; ++i) {
        // Only children given by number are read. One given as an object of its own is skipped,
        // and the clear below releases its reference.
        if (ids[size_t(i)].vt == VT_I4)
            nodes.push_back(read_node(object, ids[size_t(i)].lVal));
        VariantClear(&ids[size_t(i)]);
    }
    return nodes;
}

// Leaves out the action and the place, so two reads that differ only there count as equal in
// read_children_until.
std::string describe(const AccessibleNode& node)
{
    std::string line = role_name(node.role);
    if (!node.name.empty())
        line += " \"" + node.name + "\"";
    if (!node.value.empty())
        line += " = " + node.value;
    if (node.state & STATE_SYSTEM_FOCUSABLE)
        line += " focusable";
    if (node.state & STATE_SYSTEM_FOCUSED)
        line += " focused";
    return line;
}

std::vector<std::string> describe(const std::vector<AccessibleNode>& nodes)
{
    std::vector<std::string> lines;
    for (const AccessibleNode& node : nodes)
        lines.push_back(describe(node));
    return lines;
}

std::vector<AccessibleNode> read_children_until(IAccessible* object,
                                                const std::function<bool(const std::vector<AccessibleNode>&)>& wanted,
                                                DWORD timeout_ms)
{
    // Each property is one call, and the window may draw another frame
    // between two: a read counts once the one after it says the same.
    std::vector<AccessibleNode> children;
    pump_messages_until(
        [&] {
            // Stored outside the lambda, so the last read is still there to return after a
            // timeout. The second read happens only once wanted holds.
            children = read_children(object);
            return wanted(children) && describe(children) == describe(read_children(object));
        },
        timeout_ms);
    return children;
}

HRESULT press(IAccessible* object, LONG child)
{
    return object->accDoDefaultAction(child_id(child));
}

std::optional<AccessibleNode> find_child(const std::vector<AccessibleNode>& children, const std::string& name)
{
    const auto found =
        std::find_if(children.begin(), children.end(), [&](const AccessibleNode& node) { return node.name == name; });
    // Returns a copy, which outlives the list it came from.
    return found == children.end() ? std::nullopt : std::optional(*found);
}

WinEventRecorder::WinEventRecorder(DWORD pid)
{
    // Set before the hook exists, because on_event drops whatever arrives while this is null.
    recording = this;
    hook_ = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, &WinEventRecorder::on_event, pid, 0,
                            WINEVENT_OUTOFCONTEXT);
}

WinEventRecorder::~WinEventRecorder()
{
    // Unhooks before the pointer is cleared, and on the thread that set the hook, as Windows
    // requires.
    if (hook_)
        UnhookWinEvent(hook_);
    recording = nullptr;
}

std::vector<RecordedEvent> WinEventRecorder::of_kind(DWORD event) const
{
    std::vector<RecordedEvent> found;
    std::copy_if(events_.begin(), events_.end(), std::back_inserter(found),
                 [&](const RecordedEvent& e) { return e.event == event; });
    return found;
}

void CALLBACK WinEventRecorder::on_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                                         DWORD)
{
    constexpr DWORD KINDS[] = {EVENT_OBJECT_FOCUS, EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_VALUECHANGE,
                               EVENT_OBJECT_REORDER, EVENT_SYSTEM_ALERT};
    // The hook covers the whole event range, so the choice of kinds and of client-area objects is
    // made here.
    if (!recording || object != OBJID_CLIENT || std::find(std::begin(KINDS), std::end(KINDS), event) == std::end(KINDS))
        return;
    RecordedEvent recorded{event, child, "", "", GetTickCount64()};
    ComPtr<IAccessible> source;
    VARIANT id;
    VariantInit(&id);
    // Name and value are those at delivery, which may be later than the event. If the lookup
    // fails, the event is still recorded with both empty.
    if (SUCCEEDED(AccessibleObjectFromEvent(window, DWORD(object), DWORD(child), source.GetAddressOf(), &id))) {
        const AccessibleNode node = read_node(source.Get(), id.vt == VT_I4 ? id.lVal : CHILDID_SELF);
        recorded.name = node.name;
        recorded.value = node.value;
    }
    VariantClear(&id);
    recording->events_.push_back(recorded);
}

// Tests done before looking at the clock, so a condition that already holds succeeds even with a
// timeout of 0.
bool pump_messages_until(const std::function<bool()>& done, DWORD timeout_ms)
{
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        // Waits 50 ms at most, because done may depend on another process and become true without
        // a message arriving here. With 20 ms left it waits 20.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(std::min<ULONGLONG>(deadline - now, 50)), QS_ALLINPUT);
        MSG message;
        // Empties the queue, since the wait above does not wake again for messages it has already
        // reported.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

void type_keys(HWND window, std::initializer_list<WORD> keys, bool shift)
{
    // SendInput has no target window: keys go to whichever has the keyboard focus.
    SetForegroundWindow(window);
    std::vector<INPUT> inputs;
    const auto key = [&](WORD code, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = code;
        input.ki.wScan = WORD(MapVirtualKeyW(code, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (shift)
        key(VK_SHIFT, false);
    for (WORD code : keys) {
        key(code, false);
        key(code, true);
    }
    if (shift)
        key(VK_SHIFT, true);
    // One call keeps the sequence free of other input in between. Tab with Shift is four events:
    // Shift down, Tab down, Tab up, Shift up.
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

}  // namespace corvane::testing
