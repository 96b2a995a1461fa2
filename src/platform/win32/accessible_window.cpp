/*
 * Presents a window's client area to assistive programs through IAccessible. The window's owner
 * starts it, hands over each frame's elements and events, passes on object requests, collects
 * pressed buttons, and finally stops it. ScreenAccessible answers clients from an AccessibleScreen
 * it shares with the owner, so new frames show through the same object. Presses travel the other
 * way: they are queued in that shared state and the owner is woken to fetch them. Stopping clears
 * the window handle, which makes objects still held by clients report that they are disconnected.
 */
#include "platform/win32/accessible_window.h"

#include <atomic>
#include <cmath>
#include <string_view>
#include <utility>

#include "platform/win32/system_libraries.h"

namespace corvane::platform {
namespace {

// Text, like any role without a case of its own, comes out as static text.
LONG role_of(AccessibleRole role)
{
    switch (role) {
    case AccessibleRole::ProgressBar: return ROLE_SYSTEM_PROGRESSBAR;
    case AccessibleRole::Button: return ROLE_SYSTEM_PUSHBUTTON;
    case AccessibleRole::Text: break;
    }
    return ROLE_SYSTEM_STATICTEXT;
}

// Reorder shares the final return, so a kind added without a case would be announced as a reorder.
DWORD win_event_of(AccessibleEventKind kind)
{
    switch (kind) {
    case AccessibleEventKind::Focus: return EVENT_OBJECT_FOCUS;
    case AccessibleEventKind::NameChange: return EVENT_OBJECT_NAMECHANGE;
    case AccessibleEventKind::ValueChange: return EVENT_OBJECT_VALUECHANGE;
    case AccessibleEventKind::Alert: return EVENT_SYSTEM_ALERT;
    case AccessibleEventKind::Reorder: break;
    }
    return EVENT_OBJECT_REORDER;
}

// A text for the client, or S_FALSE with none when it is empty.
HRESULT give_text(std::string_view text, BSTR* out)
{
    *out = nullptr;
    // S_FALSE still counts as success for SUCCEEDED, so clients can tell an empty text from a
    // property that does not exist, which text_property answers with DISP_E_MEMBERNOTFOUND.
    if (text.empty())
        return S_FALSE;
    // The string allocated from this belongs to the client, which frees it with SysFreeString.
    const std::wstring wide = widen(text);
    *out = SysAllocStringLen(wide.data(), UINT(wide.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A child id (the element's index + 1, or CHILDID_SELF), or nothing.
HRESULT give_child(std::optional<LONG> child, VARIANT* out)
{
    // Leaves VT_EMPTY in place when there is no child to name.
    VariantInit(out);
    if (!child)
        return S_FALSE;
    out->vt = VT_I4;
    out->lVal = *child;
    return S_OK;
}

// The client area's object: a dialog whose children are simple elements
// (no objects of their own), named by their index + 1. Child ids refer to
// the frame served when the call arrives.
class ScreenAccessible final : public IAccessible {
public:
    // The new object already carries one reference, which its creator must take over rather than
    // add to.
    explicit ScreenAccessible(std::shared_ptr<AccessibleScreen> screen) : screen_(std::move(screen)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // IAccessible derives from IDispatch and that from IUnknown, so one pointer serves all
        // three.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            // This reference is the caller's, to be given back with Release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Kept in a local because the member is gone after the delete, and because another thread
        // may change the counter before it is read again.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    // Clients use the interface directly; oleacc marshals it without a type library.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        // A count of 0 tells clients there is no type information to ask for.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override
    {
        *parent = nullptr;
        if (!screen_->window)
            return CO_E_OBJNOTCONNECTED;
        // The parent of the client area is the system's standard object for the window itself.
        // CreateStdAccessibleObject lives in oleacc.dll, which answer_object_request loads before
        // it makes the first ScreenAccessible.
        return CreateStdAccessibleObject(screen_->window, OBJID_WINDOW, __uuidof(IDispatch),
                                         reinterpret_cast<void**>(parent));
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override
    {
        *count = LONG(screen_->elements.size());
        // After the window is stopped the elements are cleared as well, so the count is 0
        // alongside the error.
        return screen_->window ? S_OK : CO_E_OBJNOTCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override
    {
        *object = nullptr;
        const AccessibleElement* element = nullptr;
        const HRESULT valid = resolve(child, element);
        if (FAILED(valid))
            return valid;
        // S_FALSE without an object tells the client to keep using this object with the child id.
        // CHILDID_SELF is refused, since the client area is not its own child.
        return element ? S_FALSE : E_INVALIDARG;  // an element is no object of its own
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        return text_property(child, name, [&](const AccessibleElement* element) -> Text {
            return element ? element->name : screen_->name;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        // Only a progress bar reports a value; for the client area and other roles the property
        // does not exist, even if the element holds a value.
        return text_property(child, value, [](const AccessibleElement* element) -> Text {
            if (!element || element->role != AccessibleRole::ProgressBar)
                return std::nullopt;
            return element->value;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override { return none(child, text); }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        return number_property(child, role, [](const AccessibleElement* element) -> LONG {
            return element ? role_of(element->role) : ROLE_SYSTEM_DIALOG;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        // A button is focused only if the frame marks it so and the window really holds the
        // keyboard focus. The client area counts as focused when the window has the focus but no
        // element is marked, which keeps this in step with get_accFocus.
        return number_property(child, state, [&](const AccessibleElement* element) -> LONG {
            if (!element)
                return STATE_SYSTEM_FOCUSABLE | (focused_child() == CHILDID_SELF ? STATE_SYSTEM_FOCUSED : 0);
            if (element->role == AccessibleRole::Button)
                return STATE_SYSTEM_FOCUSABLE | (element->focused && has_focus() ? STATE_SYSTEM_FOCUSED : 0);
            return STATE_SYSTEM_READONLY;
        });
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override { return none(child, text); }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override
    {
        *topic = 0;
        return none(child, file);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* text) override
    {
        return none(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override
    {
        // Must come before focused_child(): with a null window, a GetFocus() that also returns
        // null would compare equal and look like focus.
        if (!screen_->window) {
            VariantInit(child);
            return CO_E_OBJNOTCONNECTED;
        }
        return give_child(focused_child(), child);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override
    {
        // Nothing here can be selected, so the answer is S_FALSE with an empty variant.
        return give_child(std::nullopt, children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return text_property(child, action, [](const AccessibleElement* element) -> Text {
            // An element without an action text has no default action at all, rather than an empty
            // one.
            if (!element || element->action.empty())
                return std::nullopt;
            return element->action;
        });
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG, VARIANT child) override
    {
        const AccessibleElement* element = nullptr;
        const HRESULT valid = resolve(child, element);
        // A bad id gets its own error first; a good one learns that selecting is not supported.
        return FAILED(valid) ? valid : DISP_E_MEMBERNOTFOUND;
    }
    // Answers in screen coordinates. Element edges are rounded outward so that the rectangle
    // covers every pixel the element touches: with the origin at x 100, left 10.4 and right 20.2
    // give left 110 and width 21 - 10 = 11.
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override
    {
        *left = *top = *width = *height = 0;
        const AccessibleElement* element = nullptr;
        const HRESULT valid = resolve(child, element);
        if (FAILED(valid))
            return valid;
        // resolve has made sure the window is still set. A client rectangle starts at 0,0, so its
        // right and bottom are the width and height.
        RECT client{};
        GetClientRect(screen_->window, &client);
        POINT origin{0, 0};
        ClientToScreen(screen_->window, &origin);
        if (!element) {
            *left = origin.x;
            *top = origin.y;
            *width = client.right;
            *height = client.bottom;
            return S_OK;
        }
        *left = origin.x + LONG(std::floor(element->left));
        *top = origin.y + LONG(std::floor(element->top));
        *width = LONG(std::ceil(element->right)) - LONG(std::floor(element->left));
        *height = LONG(std::ceil(element->bottom)) - LONG(std::floor(element->top));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override
    {
        VariantInit(end);
        const AccessibleElement* element = nullptr;
        const HRESULT valid = resolve(start, element);
        if (FAILED(valid))
            return valid;
        const LONG count = LONG(screen_->elements.size());
        // Stays empty, and so ends in S_FALSE, for directions not handled below and at either end
        // of the list. With 3 elements, the next after 2 is 3, and after 3 there is none.
        std::optional<LONG> to;
        if (!element && direction == NAVDIR_FIRSTCHILD && count > 0)
            to = 1;
        else if (!element && direction == NAVDIR_LASTCHILD && count > 0)
            to = count;
        else if (element && direction == NAVDIR_NEXT && start.lVal < count)
            to = start.lVal + 1;
        else if (element && direction == NAVDIR_PREVIOUS && start.lVal > 1)
            to = start.lVal - 1;
        return give_child(to, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override
    {
        VariantInit(child);
        if (!screen_->window)
            return CO_E_OBJNOTCONNECTED;
        // The client passes screen coordinates, while elements are stored relative to the client
        // area.
        POINT point{x, y};
        ScreenToClient(screen_->window, &point);
        RECT client{};
        GetClientRect(screen_->window, &client);
        if (!PtInRect(&client, point))
            return S_FALSE;
        // The last one painted lies on top.
        const std::vector<AccessibleElement>& elements = screen_->elements;
        // The index is unsigned, so it is tested before it is lowered: 3 elements are visited as
        // 2, 1, 0, and an empty list is not entered.
        for (size_t i = elements.size(); i-- > 0;) {
            const AccessibleElement& e = elements[i];
            // Right and bottom edges are excluded, so two elements that share an edge never both
            // claim a point on it.
            if (point.x >= e.left && point.x < e.right && point.y >= e.top && point.y < e.bottom)
                return give_child(LONG(i + 1), child);
        }
        // Inside the client area but on no element: the client area itself was hit.
        return give_child(CHILDID_SELF, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        const AccessibleElement* element = nullptr;
        const HRESULT valid = resolve(child, element);
        if (FAILED(valid))
            return valid;
        if (!element || element->role != AccessibleRole::Button)
            return DISP_E_MEMBERNOTFOUND;
        // The press is not carried out here, only queued by element id. The owner fetches it with
        // take_pressed_buttons, so S_OK means accepted, not done. An id stays meaningful if a new
        // frame moves the button to another index.
        screen_->pressed.push_back(element->id);
        // Wakes the owner only after the id is queued, so that it finds the press when it looks.
        screen_->wake();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    // The element a child id names, or null for the client area itself
    // (CHILDID_SELF). Fails for an id that names nothing, and once the
    // window is gone.
    HRESULT resolve(const VARIANT& child, const AccessibleElement*& element) const
    {
        // Set first, so a failed call never leaves a stale pointer behind. Null together with S_OK
        // means the client area; callers must check the result before reading null that way.
        element = nullptr;
        if (!screen_->window)
            return CO_E_OBJNOTCONNECTED;
        // Only a VT_I4 variant has a meaningful lVal; accNavigate relies on this check when it
        // reads start.lVal afterwards.
        if (child.vt != VT_I4)
            return E_INVALIDARG;
        if (child.lVal == CHILDID_SELF)
            return S_OK;
        // With 3 elements the ids 1 to 3 pass. The lower bound is tested before the cast, which
        // would turn a negative id into a huge number.
        if (child.lVal < 1 || size_t(child.lVal) > screen_->elements.size())
            return E_INVALIDARG;
        // Points into the current frame's list, so it must not be kept beyond the call:
        // show_accessible_frame replaces that list.
        element = &screen_->elements[size_t(child.lVal) - 1];
        return S_OK;
    }

    // A text property: what `of` gives for the element (null: the client
    // area itself), nothing when it gives nullopt.
    using Text = std::optional<std::string_view>;
    // The id is checked before `of` runs, so `of` may count on a live window and a valid element
    // or null. The view it returns must stay valid until give_text has copied it.
    template <class Of>
    HRESULT text_property(const VARIANT& child, BSTR* out, Of of) const
    {
        *out = nullptr;
        const AccessibleElement* element = nullptr;
        const HRESULT valid = resolve(child, element);
        if (FAILED(valid))
            return valid;
        const Text text = of(element);
        return text ? give_text(*text, out) : DISP_E_MEMBERNOTFOUND;
    }

    // A text property none of them has.
    HRESULT none(const VARIANT& child, BSTR* out) const
    {
        // Still goes through text_property, so that a bad id or a closed window is reported as
        // such and not as a missing property.
        return text_property(child, out, [](const AccessibleElement*) -> Text { return std::nullopt; });
    }

    // The counterpart for numbers: on failure the variant stays empty, and `of` has no way to say
    // that a property is missing, so it must give a number for null too.
    template <class Of>
    HRESULT number_property(const VARIANT& child, VARIANT* out, Of of) const
    {
        VariantInit(out);
        const AccessibleElement* element = nullptr;
        const HRESULT valid = resolve(child, element);
        if (FAILED(valid))
            return valid;
        out->vt = VT_I4;
        out->lVal = of(element);
        return S_OK;
    }

    // GetFocus sees only the calling thread's message queue, so this holds only on the window's
    // own thread.
    bool has_focus() const { return GetFocus() == screen_->window; }

    // Where the keyboard focus is: a button, the window itself, or elsewhere.
    std::optional<LONG> focused_child() const
    {
        if (!has_focus())
            return std::nullopt;
        const std::vector<AccessibleElement>& elements = screen_->elements;
        // The first element marked as focused wins if a frame marks several.
        for (size_t i = 0; i < elements.size(); ++i) {
            if (elements[i].focused)
                return LONG(i + 1);
        }
        return CHILDID_SELF;
    }

    // Starts at 1 for the creator, whose reference Attach takes over without adding another.
    std::atomic<ULONG> references_{1};
    // Shared, so a client that keeps this object after the window is gone still finds a state that
    // says so.
    std::shared_ptr<AccessibleScreen> screen_;
};

}  // namespace

// Only sets up the shared state; the COM object is made when a client first asks for it. Must come
// before show_accessible_frame and take_pressed_buttons, which use the state without a check.
void start_accessible_window(AccessibleWindow& accessible, HWND window, std::string name, std::function<void()> wake)
{
    accessible.screen = std::make_shared<AccessibleScreen>();
    accessible.screen->window = window;
    accessible.screen->name = std::move(name);
    accessible.screen->wake = std::move(wake);
}

std::optional<LRESULT> answer_object_request(AccessibleWindow& accessible, WPARAM flags, LPARAM object_id)
{
    // The id is a 32-bit value; on 64-bit Windows it may arrive without its sign extended.
    if (DWORD(object_id) != DWORD(OBJID_CLIENT) || !accessible.screen || !accessible.screen->window)
        return std::nullopt;
    // Made once and reused for later requests. If oleacc.dll cannot be loaded nothing is stored,
    // so the next request tries again.
    if (!accessible.object) {
        if (!load_system_dll("oleacc.dll").ok())
            return std::nullopt;
        accessible.object.Attach(new ScreenAccessible(accessible.screen));
    }
    // The result is meant to be returned from WM_GETOBJECT as it is. It carries a reference for
    // the client, separate from the one held here.
    return LresultFromObject(__uuidof(IAccessible), flags, accessible.object.Get());
}

void show_accessible_frame(AccessibleWindow& accessible, AccessibleFrame frame)
{
    AccessibleScreen& screen = *accessible.screen;
    // Stored before the events go out, because a client may react by asking at once, and the child
    // ids in the events refer to the new frame.
    screen.elements = std::move(frame.elements);
    for (const AccessibleEvent& event : frame.events) {
        // Only the window that holds the keyboard focus tells where it is.
        if (event.kind == AccessibleEventKind::Focus && GetFocus() != screen.window)
            continue;
        // Turns the element's index into its child id: index 0 is announced as 1, and an event
        // without an element concerns the client area.
        NotifyWinEvent(win_event_of(event.kind), screen.window, OBJID_CLIENT,
                       event.element ? LONG(*event.element + 1) : CHILDID_SELF);
    }
}

std::vector<std::string> take_pressed_buttons(AccessibleWindow& accessible)
{
    // Empties the queue in the same step, so each press is handed out once.
    return std::exchange(accessible.screen->pressed, {});
}

void stop_accessible_window(AccessibleWindow& accessible)
{
    // Makes a second call, or one without a start, harmless.
    if (!accessible.screen)
        return;
    // From here on resolve fails with CO_E_OBJNOTCONNECTED, so objects held by clients no longer
    // reach the window, the elements or the wake function.
    accessible.screen->window = nullptr;
    accessible.screen->elements.clear();
    accessible.screen->wake = nullptr;
    // Cuts off clients in other processes, whose references could otherwise keep the object alive.
    // It needs the pointer, so it comes before the Reset.
    if (accessible.object)
        CoDisconnectObject(accessible.object.Get(), 0);
    accessible.object.Reset();
    accessible.screen.reset();
}

}  // namespace corvane::platform
