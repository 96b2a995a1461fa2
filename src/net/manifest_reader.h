// The strict reader of the version manifest: one JSON object mapped onto
// three fixed records. Pure and portable; it touches nothing outside its input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvane {

struct ManifestEntry {
    std::string url;
    // The installer's SHA-256 in 64 lower-case hexadecimal digits, when the
    // server pins it; older servers send none.
    std::optional<std::string> sha256 = std::nullopt;
    bool operator==(const ManifestEntry&) const = default;
};

struct ManifestData {
    ManifestEntry windows;
    bool operator==(const ManifestData&) const = default;
};

struct Manifest {
    bool success = false;
    ManifestData data;
    bool operator==(const Manifest&) const = default;
};

// Reads the version manifest. On failure the message is the reader's
// description followed by " at line {line} column {column}".
//
// Every member of the three records is required except the entry's `sha256`
// (absent or null: no pin; otherwise 64 hexadecimal digits, or the fault
// "invalid value: string \"…\", expected 64 hexadecimal digits"); members may come in any
// order, members with other names are skipped whatever their value and depth,
// a member that occurs twice and a null in place of a member are faults. A
// record may also be written as an array of its members in declaration order
// (Manifest: [success, data], ManifestData: [windows], ManifestEntry: [url] or
// [url, sha256]).
// Only whitespace may follow the document. The url is returned byte for byte
// as its escapes decode, never trimmed.
Result<Manifest> read_manifest(std::string_view json);

}  // namespace corvane
