// The version manifest as the update server sends it, written from its
// records: the other end of read_manifest (manifest_reader.h), so that what
// the release tools publish is exactly what the setup reads.
#pragma once

#include <string>

#include "net/manifest_reader.h"

namespace corvane {

// The manifest as an indented JSON object ending with a line break. The
// entry's members that are not announced (nullopt) are left out; the url
// is written byte for byte, with the escapes JSON needs.
std::string write_manifest(const Manifest& manifest);

}  // namespace corvane
