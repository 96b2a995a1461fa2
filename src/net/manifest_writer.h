// The version manifest as the update server sends it, written from its
// records: the other end of read_manifest (manifest_reader.h), so that what
// the release tools publish is exactly what the setup reads.
#pragma once

#include <string>
#include <string_view>

#include "net/manifest_reader.h"

namespace corvane {

// `text` as a JSON string: quotes and backslashes escaped, control bytes as
// \u00XX, every other byte as it is (UTF-8 passes through unchanged).
std::string json_string(std::string_view text);

// The manifest as an indented JSON object ending with a line break. The
// entry's members that are not announced (nullopt) are left out; the url
// is written byte for byte, with the escapes JSON needs.
std::string write_manifest(const Manifest& manifest);

}  // namespace corvane
