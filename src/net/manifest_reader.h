// The strict reader of the version manifest: one JSON object mapped onto
// three fixed records. Pure and portable; it touches nothing outside its input.
#pragma once

#include <cstdint>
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
    // The installer's product version as the server writes it (numbers
    // separated by dots), when it announces one.
    std::optional<std::string> version = std::nullopt;
    // The installer's size in bytes, when the server announces it.
    std::optional<uint64_t> size = std::nullopt;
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
// Every member of the three records is required except the entry's
// `sha256`, `version` and `size` (absent or null: not announced). `sha256` is
// 64 hexadecimal digits, else the fault "invalid value: string \"…\", expected
// 64 hexadecimal digits"; `version` is numbers separated by dots (see
// parse_version), else "invalid value: string \"…\", expected a version of
// numbers separated by dots"; `size` is an integer from 0 to 2^64 - 1, else
// "invalid type: …, expected u64" (a negative integer: "invalid value:
// integer `-1`, expected u64"). Members may come in any order, members with
// other names are skipped whatever their value and depth, a member that
// occurs twice and a null in place of a required member are faults. A record
// may also be written as an array of its members in declaration order
// (Manifest: [success, data], ManifestData: [windows], ManifestEntry: [url]
// up to [url, sha256, version, size]).
// Only whitespace may follow the document. The url is returned byte for byte
// as its escapes decode, never trimmed.
Result<Manifest> read_manifest(std::string_view json);

}  // namespace corvane
