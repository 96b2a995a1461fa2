// COM on the calling thread, in a single-threaded apartment, for as long as
// the object lives: the window's thread, for the taskbar button and for
// assistive technology's calls, which COM delivers there while the thread
// waits for input.
#pragma once

#include "platform/win32/win32.h"

#include <objbase.h>

namespace corvane::platform {

class ComApartment {
public:
    ComApartment() : started_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    // S_FALSE (COM already started on this thread) still wants its matching end.
    ~ComApartment()
    {
        if (SUCCEEDED(started_))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // RPC_E_CHANGED_MODE: someone else started COM otherwise on this thread; usable.
    bool usable() const { return SUCCEEDED(started_) || started_ == RPC_E_CHANGED_MODE; }
    HRESULT result() const { return started_; }

private:
    HRESULT started_;
};

}  // namespace corvane::platform
