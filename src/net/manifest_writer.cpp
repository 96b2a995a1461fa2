#include "net/manifest_writer.h"

namespace corvane {

std::string json_string(std::string_view text)
{
    constexpr char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
        } else {
            out += c;  // bytes from 0x80 on are UTF-8, which JSON carries as it is
        }
    }
    return out + "\"";
}

std::string write_manifest(const Manifest& manifest)
{
    const ManifestEntry& entry = manifest.data.windows;
    std::string members = "      \"url\": " + json_string(entry.url);
    if (entry.sha256)
        members += ",\n      \"sha256\": " + json_string(*entry.sha256);
    if (entry.size)
        members += ",\n      \"size\": " + std::to_string(*entry.size);
    if (entry.version)
        members += ",\n      \"version\": " + json_string(*entry.version);
    return std::string("{\n  \"success\": ") + (manifest.success ? "true" : "false") +
           ",\n  \"data\": {\n    \"windows\": {\n" + members + "\n    }\n  }\n}\n";
}

}  // namespace corvane
