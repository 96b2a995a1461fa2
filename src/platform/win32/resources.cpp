/*
 * Looks up a numbered raw-data resource in the running executable and returns its bytes, or which
 * step found none.
 */
#include "platform/resources.h"

#include "platform/win32/win32.h"

namespace corvane::platform {

RawData find_own_raw_data(uint16_t id)
{
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (found == nullptr)
        return {RawDataLookup::NotFound, {}};
    const DWORD size = SizeofResource(self, found);
    HGLOBAL loaded = LoadResource(self, found);
    if (size == 0 || loaded == nullptr)
        return {RawDataLookup::Empty, {}};
    const void* bytes = LockResource(loaded);
    if (bytes == nullptr)
        return {RawDataLookup::NotLockable, {}};
    // The bytes belong to the loaded executable image: nothing is copied or freed, and they last
    // as long as the process.
    return {RawDataLookup::Found, {static_cast<const char*>(bytes), size}};
}

}  // namespace corvane::platform
