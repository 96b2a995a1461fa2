// A client of the system's accessibility interface (MSAA), asking what a
// screen reader asks: another process's window as an accessible object, its
// children with their roles, names, values, states and places, the default
// action of a child, and the WinEvents the process raises. Keys go to the
// window as a person types them (SendInput).
#pragma once

#include "support.h"

#include <oleacc.h>
#include <wrl/client.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

using Microsoft::WRL::ComPtr;

// COM on the calling thread for as long as the object lives.
class ComClient {
public:
    ComClient() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComClient() { CoUninitialize(); }
    ComClient(const ComClient&) = delete;
    ComClient& operator=(const ComClient&) = delete;
};

struct AccessibleNode {
    LONG child = CHILDID_SELF;
    LONG role = 0;
    std::string name, value, action;
    LONG state = 0;
    RECT place{};  // on the screen
};

// The window's client area as its accessible object; null when it gives none.
ComPtr<IAccessible> client_object(HWND window);

AccessibleNode read_node(IAccessible* object, LONG child);

// Every child, as AccessibleChildren lists them.
std::vector<AccessibleNode> read_children(IAccessible* object);

// One line per node: "button \"Try again\" focusable focused", "progress bar = 42%".
std::string describe(const AccessibleNode& node);
std::vector<std::string> describe(const std::vector<AccessibleNode>& nodes);

// Reads the children until `wanted` holds for them (pumping messages between
// reads); the last read, whether or not it holds.
std::vector<AccessibleNode> read_children_until(IAccessible* object,
                                                const std::function<bool(const std::vector<AccessibleNode>&)>& wanted,
                                                DWORD timeout_ms);

// accDoDefaultAction on a child.
HRESULT press(IAccessible* object, LONG child);

// The first child named `name`.
std::optional<AccessibleNode> find_child(const std::vector<AccessibleNode>& children, const std::string& name);

struct RecordedEvent {
    DWORD event = 0;
    LONG child = CHILDID_SELF;
    std::string name, value;  // of the object the event is about, read when it arrived
    ULONGLONG at = 0;         // GetTickCount64
};

// Records the focus, name, value, reorder and alert events one process
// raises for its windows' client areas. They arrive while this thread
// pumps messages (pump_messages_until).
class WinEventRecorder {
public:
    explicit WinEventRecorder(DWORD pid);
    ~WinEventRecorder();
    WinEventRecorder(const WinEventRecorder&) = delete;
    WinEventRecorder& operator=(const WinEventRecorder&) = delete;

    const std::vector<RecordedEvent>& events() const { return events_; }
    // The recorded events of one kind, in order.
    std::vector<RecordedEvent> of_kind(DWORD event) const;

private:
    static void CALLBACK on_event(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child, DWORD thread,
                                  DWORD time);
    HWINEVENTHOOK hook_ = nullptr;
    std::vector<RecordedEvent> events_;
};

// Dispatches this thread's messages until `done` or the timeout; whether `done` held.
bool pump_messages_until(const std::function<bool()>& done, DWORD timeout_ms);

// Brings the window to the front and types the keys into it, with Shift held when asked.
void type_keys(HWND window, std::initializer_list<WORD> keys, bool shift = false);

}  // namespace corvane::testing
