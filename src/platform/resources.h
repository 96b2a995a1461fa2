// The running program's own raw-data resources (Windows only).
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::platform {

enum class RawDataLookup {
    NotFound,     // the program carries no such resource
    Empty,        // it has size 0, or it could not be loaded
    NotLockable,  // it was loaded, but its bytes could not be reached
    Found,
};

struct RawData {
    RawDataLookup lookup = RawDataLookup::NotFound;
    // The resource's bytes when found: part of the loaded program image, so
    // they stay valid as long as the process runs and are never freed.
    std::string_view bytes;
};

// Looks up the raw-data (RT_RCDATA) resource with the integer id in the
// running executable, in whatever language it was stored.
RawData find_own_raw_data(uint16_t id);

}  // namespace corvane::platform
