// The version a Windows executable's version resource states.
#pragma once

#include <optional>

#include "base/path.h"
#include "base/version.h"

namespace corvane::platform {

// The product version of the executable's version resource, in its four
// numeric parts (its fixed information, which every version resource has);
// nullopt when the file has no version resource or it cannot be read.
std::optional<Version> product_version(const Path& executable);

}  // namespace corvane::platform
