// libFuzzer target for the manifest reader. Besides the sanitizers' own
// findings it checks two things a wrong reader gets wrong:
// - every failure is one line that ends in " at line L column C", starts with
//   a known description, and points into the input: lines 1 to L exist and
//   line L holds at least C bytes before its newline or the end;
// - every success, written out again by the small writer below in a form the
//   input chooses (objects or arrays, spacing, extra members), reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/manifest_reader.h"
#include "net/manifest_writer.h"

namespace {

using corvane::json_string;
using corvane::Manifest;

[[noreturn]] void fail(std::string_view what, std::string_view input, std::string_view detail)
{
    std::fprintf(stderr, "manifest_fuzzer: %.*s\ninput (%zu bytes): %.*s\ndetail: %.*s\n", int(what.size()),
                 what.data(), input.size(), int(std::min<size_t>(input.size(), 400)), input.data(),
                 int(detail.size()), detail.data());
    std::abort();
}

// ---- the message check

constexpr std::string_view KNOWN_PREFIXES[] = {
    "missing field `", "duplicate field `", "invalid type: ", "invalid value: ", "invalid length ",
};

constexpr std::string_view KNOWN_SYNTAX[] = {
    "EOF while parsing a value", "EOF while parsing an object", "EOF while parsing a list",
    "EOF while parsing a string", "expected value", "expected `:`", "expected `,` or `}`",
    "expected `,` or `]`", "expected ident", "key must be a string", "trailing characters",
    "trailing comma", "invalid escape", "invalid number", "number out of range",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "lone leading surrogate in hex escape", "unexpected end of hex escape",
};

bool is_known_description(std::string_view description)
{
    for (std::string_view prefix : KNOWN_PREFIXES)
        if (description.starts_with(prefix))
            return true;
    for (std::string_view text : KNOWN_SYNTAX)
        if (description == text)
            return true;
    return false;
}

// A decimal number without sign or leading zeros; false on anything else.
bool parse_count(std::string_view text, size_t& out)
{
    if (text.empty() || text.size() > 12 || (text.size() > 1 && text[0] == '0'))
        return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + size_t(c - '0');
    }
    return true;
}

void check_message(std::string_view input, std::string_view message)
{
    if (message.find_first_of("\r\n") != std::string_view::npos)
        fail("message is not one line", input, message);
    const size_t at = message.rfind(" at line ");
    const size_t column_at = message.rfind(" column ");
    if (at == std::string_view::npos || column_at == std::string_view::npos || column_at < at)
        fail("message lacks its position", input, message);
    size_t line = 0;
    size_t column = 0;
    if (!parse_count(message.substr(at + 9, column_at - at - 9), line) ||
        !parse_count(message.substr(column_at + 8), column) || line == 0)
        fail("position is not two plain numbers", input, message);
    if (!is_known_description(message.substr(0, at)))
        fail("unknown description", input, message);

    size_t line_start = 0;
    for (size_t i = 1; i < line; ++i) {
        const size_t newline = input.find('\n', line_start);
        if (newline == std::string_view::npos)
            fail("line beyond the input", input, message);
        line_start = newline + 1;
    }
    const size_t line_end = std::min(input.find('\n', line_start), input.size());
    if (column > line_end - line_start)
        fail("column beyond its line", input, message);
}

// ---- the round trip


using Members = std::vector<std::pair<std::string_view, std::string>>;

// Writes a record of `members` (in declaration order): `style` bit 0 picks
// the array form, bit 1 puts an unknown member first (object form), bit 2
// adds whitespace around the tokens. The object form writes the members last
// first: their order is free. The records take the style shifted by 0, 1
// and 2 bits; bit 3 puts whitespace around the whole document.
std::string record(uint8_t style, const Members& members)
{
    const std::string space = (style & 4) ? " \n\t" : "";
    std::string out;
    if (style & 1) {
        for (const auto& [name, value] : members)
            out += (out.empty() ? "" : "," + space) + value;
        return "[" + space + out + space + "]";
    }
    out = "{" + space;
    if (style & 2)
        out += R"("extra":[{"a":null},-1.5e-3,"\ud800"],)";
    for (auto member = members.rbegin(); member != members.rend(); ++member)
        out += (member == members.rbegin() ? "" : "," + space) + json_string(member->first) + ":" + space +
               member->second;
    return out + space + "}";
}

// An optional member's value; null when it is absent.
std::string optional_value(const std::optional<std::string>& value)
{
    return value ? *value : "null";
}

std::string write_manifest_in_style(const Manifest& manifest, uint8_t style)
{
    const corvane::ManifestEntry& windows = manifest.data.windows;
    const auto text = [](const std::optional<std::string>& value) {
        return value ? std::optional(json_string(*value)) : std::nullopt;
    };
    const std::string entry = record(style, {{"url", json_string(windows.url)},
                                             {"sha256", optional_value(text(windows.sha256))},
                                             {"version", optional_value(text(windows.version))},
                                             {"size", windows.size ? std::to_string(*windows.size) : "null"}});
    const std::string data = record(style >> 1, {{"windows", entry}});
    const std::string space = (style & 8) ? "\r\n " : "";
    return space + record(style >> 2, {{"success", manifest.success ? "true" : "false"}, {"data", data}}) + space;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const corvane::Result<Manifest> result = corvane::read_manifest(input);
    if (!result.ok()) {
        check_message(input, result.message());
        return 0;
    }
    const uint8_t style = size > 0 ? data[size - 1] : 0;
    const std::string written = write_manifest_in_style(result.value(), style);
    const corvane::Result<Manifest> again = corvane::read_manifest(written);
    if (!again.ok())
        fail("written manifest does not read back", input, written + "\n" + again.message());
    if (!(again.value() == result.value()))
        fail("written manifest reads back different", input, written);
    // The release tool's writer: what it publishes reads back as it was.
    const std::string published = corvane::write_manifest(result.value());
    const corvane::Result<Manifest> read_published = corvane::read_manifest(published);
    if (!read_published.ok() || !(read_published.value() == result.value()))
        fail("published manifest reads back different", input, published);
    return 0;
}
