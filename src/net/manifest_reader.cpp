#include "net/manifest_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "base/version.h"
// The descriptions follow the conventions of a common JSON reader, so that a
// fault reads the same as the server side's own tools would print it.
//
// Position rule. The reader counts the bytes it has taken from the input; a
// fault is reported at the last byte taken when it stopped: the line is 1 plus
// the newlines ('\n' only) among the taken bytes, the column is the number of
// taken bytes after the last of those newlines (0 for an empty input, or right
// after a newline). Which bytes count as taken:
// - A fault of syntax seen by looking at the next byte without taking it (an
//   unexpected character, the end of the input) includes that byte
//   ("expected value", "trailing characters" at the first such character;
//   at the end of the input the last byte).
// - A scalar is taken whole before its type is judged: `{"success":null` is
//   reported at the last 'l' (column 15); a number or string of the wrong type
//   at its last byte. An array or object of the wrong type is not taken at
//   all: it is reported at the byte before its bracket (`{"success":[` at
//   column 11, the colon).
// - Within strings and numbers the fault is reported at the byte that breaks
//   the syntax, with one exception: a control character inside the string of
//   a skipped value is reported at the byte before it. A \u escape is taken
//   whole before its four hex digits are judged, so a bad digit is reported
//   at the escape's last byte.
// - A fault of a record's structure is reported once the whitespace and the
//   closing bracket that follow the point of detection are taken: "missing
//   field" at the closing brace of its object, "invalid length" at the closing
//   bracket of its array, "duplicate field" at the closing quote of the second
//   key (or at whitespace and a '}' directly after it).
//
// Values of unknown members are skipped without recursion (a stack of brackets
// on the heap), so no nesting depth can exhaust the call stack, and every byte
// is looked at a bounded number of times.

namespace corvane {
namespace {

constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
constexpr std::string_view EOF_OBJECT = "EOF while parsing an object";
constexpr std::string_view EOF_LIST = "EOF while parsing a list";
constexpr std::string_view EOF_STRING = "EOF while parsing a string";
constexpr std::string_view EXPECTED_VALUE = "expected value";
constexpr std::string_view EXPECTED_COLON = "expected `:`";
constexpr std::string_view EXPECTED_OBJECT_COMMA = "expected `,` or `}`";
constexpr std::string_view EXPECTED_LIST_COMMA = "expected `,` or `]`";
constexpr std::string_view EXPECTED_IDENT = "expected ident";
constexpr std::string_view KEY_NOT_STRING = "key must be a string";
constexpr std::string_view TRAILING_CHARACTERS = "trailing characters";
constexpr std::string_view TRAILING_COMMA = "trailing comma";
constexpr std::string_view INVALID_ESCAPE = "invalid escape";
constexpr std::string_view INVALID_NUMBER = "invalid number";
constexpr std::string_view NUMBER_OUT_OF_RANGE = "number out of range";
constexpr std::string_view CONTROL_CHARACTER = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view LONE_SURROGATE = "lone leading surrogate in hex escape";
constexpr std::string_view UNEXPECTED_END_OF_HEX = "unexpected end of hex escape";

constexpr size_t UNPLACED = std::numeric_limits<size_t>::max();

// A fault and the number of bytes taken when the reader stopped. A fault of a
// record's structure stays UNPLACED until its record has been closed.
struct Fault {
    std::string description;
    size_t stop = UNPLACED;
};

using Outcome = std::optional<Fault>;  // nullopt: no fault

struct RecordShape {
    std::string_view name;                     // as in "struct Manifest"
    std::span<const std::string_view> fields;  // in declaration order
    size_t required;                           // the first `required` fields; the rest may be left out
};

constexpr std::string_view MANIFEST_FIELDS[] = {"success", "data"};
constexpr std::string_view DATA_FIELDS[] = {"windows"};
constexpr std::string_view ENTRY_FIELDS[] = {"url", "sha256", "version", "size"};
constexpr RecordShape MANIFEST_SHAPE{"Manifest", MANIFEST_FIELDS, 2};
constexpr RecordShape DATA_SHAPE{"ManifestData", DATA_FIELDS, 1};
constexpr RecordShape ENTRY_SHAPE{"ManifestEntry", ENTRY_FIELDS, 1};

constexpr size_t SHA256_HEX_DIGITS = 64;

std::string record_expected(const RecordShape& shape)
{
    return "struct " + std::string(shape.name);
}

std::string invalid_length(size_t count, const RecordShape& shape)
{
    const size_t wanted = shape.required;
    return "invalid length " + std::to_string(count) + ", expected " + record_expected(shape) + " with " +
           std::to_string(wanted) + (wanted == 1 ? " element" : " elements");
}

bool is_whitespace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// A byte that stands for itself inside a string.
bool is_plain_string_byte(char c)
{
    return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
}

int hex_value(char c)
{
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_leading_surrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_trailing_surrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void append_utf8(std::string& out, uint32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::string braced_hex_escape(unsigned value)
{
    char digits[8];
    const auto written = std::to_chars(digits, digits + sizeof digits, value, 16);
    return "\\u{" + std::string(digits, written.ptr) + "}";
}

// A string in the quoted debug form of the conventions we follow: \" \\ \n
// \r \t \0 written so, every other control character (U+0001–U+001F,
// U+007F–U+009F) as \u{hex}, everything else as it is.
std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080–U+009F in UTF-8
            out += braced_hex_escape(next);
            ++i;
            continue;
        }
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (byte < 0x20 || byte == 0x7F)
                out += braced_hex_escape(byte);
            else
                out += static_cast<char>(byte);
        }
    }
    return out + "\"";
}

// The shortest "d.ddde+x" that reads back as `value`: the correctly rounded
// digits at one, two, … significant places, the first that read back. The
// nearest decimal of a length is the one that reads back if any does, so
// these are the shortest round-trip digits without their large tables.
std::string shortest_scientific(double value)
{
    char buffer[64];
    for (int decimals = 0; decimals < 16; ++decimals) {
        std::snprintf(buffer, sizeof buffer, "%.*e", decimals, value);
        if (std::strtod(buffer, nullptr) == value)
            return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.16e", value);
    return buffer;
}

// The shortest decimal digits that read back as `value`, written without an
// exponent (padded with zeros), with ".0" added when there is no decimal point.
std::string float_text(double value)
{
    const std::string text = shortest_scientific(value);
    std::string_view scientific = text;  // "-1.2345e+02"

    std::string out;
    if (scientific.front() == '-') {
        out += '-';
        scientific.remove_prefix(1);
    }
    const size_t e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e))
        if (c != '.')
            digits += c;
    std::string_view exponent_text = scientific.substr(e + 1);
    if (exponent_text.front() == '+')
        exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    // Digits before the decimal point.
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    if (point <= 0)
        return out + "0." + std::string(-point, '0') + digits;
    if (point >= count)
        return out + digits + std::string(point - count, '0') + ".0";
    return out + digits.substr(0, point) + "." + digits.substr(point);
}

// An integer without fraction or exponent that a 64-bit integer holds: up to
// 2^64 - 1, down to -2^63. "-0" is not one (it reads as the float -0.0).
bool fits_integer(std::string_view literal)
{
    const bool negative = literal.front() == '-';
    const std::string_view digits = negative ? literal.substr(1) : literal;
    uint64_t magnitude = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (parsed.ec != std::errc())
        return false;
    return !negative || (magnitude != 0 && magnitude <= uint64_t{1} << 63);
}

// What a number of the wrong type is called in an invalid-type fault;
// nullopt when it is larger than any double.
std::optional<std::string> describe_number(std::string_view literal, bool integral)
{
    if (integral && fits_integer(literal))
        return "integer `" + std::string(literal) + "`";
    // The literal is a checked JSON number, which strtod reads as the nearest
    // double (no locale is ever set: the decimal point is '.'). Beyond the
    // largest double it gives infinity; below the smallest, a zero.
    double value = std::strtod(std::string(literal).c_str(), nullptr);
    if (std::isinf(value))
        return std::nullopt;
    if (value == 0)
        value = literal.front() == '-' ? -0.0 : 0.0;
    return "floating point `" + float_text(value) + "`";
}

constexpr size_t NO_FIELD = std::numeric_limits<size_t>::max();

// The position of `key` among the record's members, or NO_FIELD.
size_t field_index(const RecordShape& shape, std::string_view key)
{
    const auto found = std::find(shape.fields.begin(), shape.fields.end(), key);
    return found == shape.fields.end() ? NO_FIELD : static_cast<size_t>(found - shape.fields.begin());
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // One Manifest and nothing but whitespace after it.
    Outcome read_document(Manifest& manifest)
    {
        if (auto fault = read_manifest_record(manifest))
            return fault;
        skip_whitespace();
        if (!at_end())
            return stop_at_peek(TRAILING_CHARACTERS);
        return std::nullopt;
    }

private:
    static constexpr int END = -1;

    bool at_end() const { return pos_ >= text_.size(); }
    int peek() const { return at_end() ? END : static_cast<unsigned char>(text_[pos_]); }

    void skip_whitespace()
    {
        while (is_whitespace(peek()))
            ++pos_;
    }

    void skip_digits()
    {
        while (is_digit(peek()))
            ++pos_;
    }

    Fault stop_here(std::string_view description) const { return Fault{std::string(description), pos_}; }

    Fault stop_at_peek(std::string_view description) const
    {
        return Fault{std::string(description), std::min(pos_ + 1, text_.size())};
    }

    // ---- records

    Outcome read_manifest_record(Manifest& manifest)
    {
        return read_record(MANIFEST_SHAPE, [&](size_t field) {
            return field == 0 ? read_bool(manifest.success) : read_data_record(manifest.data);
        });
    }

    Outcome read_data_record(ManifestData& data)
    {
        return read_record(DATA_SHAPE, [&](size_t) { return read_entry_record(data.windows); });
    }

    Outcome read_entry_record(ManifestEntry& entry)
    {
        return read_record(ENTRY_SHAPE, [&](size_t field) {
            switch (field) {
            case 0: return read_string_value(entry.url);
            case 1: return read_sha256(entry.sha256);
            case 2: return read_version(entry.version);
            default: return read_size(entry.size);
            }
        });
    }

    // True after taking a null where an optional member may have one: an
    // older server that writes every member sends null for what it does not know.
    bool take_null(Outcome& fault)
    {
        skip_whitespace();
        if (peek() != 'n')
            return false;
        ++pos_;
        fault = read_literal("ull");
        return true;
    }

    // The installer's product version: numbers separated by dots.
    Outcome read_version(std::optional<std::string>& out)
    {
        if (Outcome fault; take_null(fault))
            return fault;
        std::string text;
        if (auto fault = read_string_value(text))
            return fault;
        if (!parse_version(text))
            return stop_here("invalid value: string " + debug_quoted(text) +
                             ", expected a version of numbers separated by dots");
        out = std::move(text);
        return std::nullopt;
    }

    // The installer's size: an integer a u64 holds.
    Outcome read_size(std::optional<uint64_t>& out)
    {
        if (Outcome fault; take_null(fault))
            return fault;
        const int next = peek();
        if (next != '-' && !is_digit(next))
            return invalid_type("u64");
        const size_t start = pos_;
        std::string found;
        if (auto fault = read_number(found))
            return fault;
        const std::string_view literal = text_.substr(start, pos_ - start);
        uint64_t size = 0;
        const auto parsed = std::from_chars(literal.data(), literal.data() + literal.size(), size);
        if (parsed.ec == std::errc() && parsed.ptr == literal.data() + literal.size()) {
            out = size;
            return std::nullopt;
        }
        // A negative integer is a value out of range; a fraction or a number
        // past 2^64 - 1 reads as a float, a value of another type.
        const std::string_view kind = found.starts_with("integer") ? "invalid value: " : "invalid type: ";
        return stop_here(std::string(kind) + found + ", expected u64");
    }

    // The installer's pin: 64 hexadecimal digits in either case, kept in
    // lower case. A null leaves it unset, as an older server that writes
    // every member would send it.
    Outcome read_sha256(std::optional<std::string>& out)
    {
        if (Outcome fault; take_null(fault))
            return fault;
        std::string text;
        if (auto fault = read_string_value(text))
            return fault;
        const bool hex = text.size() == SHA256_HEX_DIGITS &&
                         std::all_of(text.begin(), text.end(), [](char c) { return hex_value(c) >= 0; });
        if (!hex)
            return stop_here("invalid value: string " + debug_quoted(text) + ", expected 64 hexadecimal digits");
        std::transform(text.begin(), text.end(), text.begin(), [](char c) {
            return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
        });
        out = std::move(text);
        return std::nullopt;
    }

    // A record as an object or as an array of its members. `read_field(i)`
    // reads the value of the i-th member of `shape`.
    template <class ReadField>
    Outcome read_record(const RecordShape& shape, ReadField read_field)
    {
        skip_whitespace();
        const int next = peek();
        if (next == END)
            return stop_at_peek(EOF_VALUE);
        if (next != '{' && next != '[')
            return invalid_type(record_expected(shape));
        ++pos_;
        const bool is_object = next == '{';
        Outcome fault = is_object ? read_members(shape, read_field) : read_elements(shape, read_field);
        if (fault && fault->stop != UNPLACED)
            return fault;
        // The closing bracket is taken even after a fault of the structure,
        // which is then placed behind it.
        Outcome closing = is_object ? close_object() : close_array();
        if (fault) {
            fault->stop = pos_;
            return fault;
        }
        return closing;
    }

    // The members after '{', up to the '}' (not taken).
    template <class ReadField>
    Outcome read_members(const RecordShape& shape, ReadField& read_field)
    {
        std::vector<bool> seen(shape.fields.size());
        for (bool first = true;; first = false) {
            skip_whitespace();
            int next = peek();
            if (next == '}')
                break;
            if (next == END)
                return stop_at_peek(EOF_OBJECT);
            if (!first) {
                if (next != ',')
                    return stop_at_peek(EXPECTED_OBJECT_COMMA);
                ++pos_;
                skip_whitespace();
                next = peek();
            }
            if (next == '}')
                return stop_at_peek(TRAILING_COMMA);
            if (next == END)
                return stop_at_peek(EOF_VALUE);
            if (next != '"')
                return stop_at_peek(KEY_NOT_STRING);
            ++pos_;
            std::string key;
            if (auto fault = read_string(key))
                return fault;

            const size_t field = field_index(shape, key);
            if (field != NO_FIELD && seen[field])
                return Fault{"duplicate field `" + key + "`"};
            if (auto fault = read_colon())
                return fault;
            if (field == NO_FIELD) {
                if (auto fault = skip_value())
                    return fault;
                continue;
            }
            seen[field] = true;
            if (auto fault = read_field(field))
                return fault;
        }
        for (size_t field = 0; field < shape.required; ++field)
            if (!seen[field])
                return Fault{"missing field `" + std::string(shape.fields[field]) + "`"};
        return std::nullopt;
    }

    // The members after '[', in declaration order; the closing is left to
    // close_array.
    template <class ReadField>
    Outcome read_elements(const RecordShape& shape, ReadField& read_field)
    {
        for (size_t field = 0; field < shape.fields.size(); ++field) {
            skip_whitespace();
            int next = peek();
            if (next == ']' && field >= shape.required)
                break;
            if (next == ']')
                return Fault{invalid_length(field, shape)};
            if (next == END)
                return stop_at_peek(EOF_LIST);
            if (field > 0) {
                if (next != ',')
                    return stop_at_peek(EXPECTED_LIST_COMMA);
                ++pos_;
                skip_whitespace();
                next = peek();
            }
            if (next == ']')
                return stop_at_peek(TRAILING_COMMA);
            if (next == END)
                return stop_at_peek(EOF_VALUE);
            if (auto fault = read_field(field))
                return fault;
        }
        return std::nullopt;
    }

    Outcome close_object()
    {
        skip_whitespace();
        switch (peek()) {
        case '}': ++pos_; return std::nullopt;
        case ',': return stop_at_peek(TRAILING_COMMA);
        case END: return stop_at_peek(EOF_OBJECT);
        default: return stop_at_peek(TRAILING_CHARACTERS);
        }
    }

    // Anything after the last member, even after a comma, is "trailing".
    Outcome close_array()
    {
        skip_whitespace();
        switch (peek()) {
        case ']': ++pos_; return std::nullopt;
        case END: return stop_at_peek(EOF_LIST);
        case ',':
            ++pos_;
            skip_whitespace();
            return stop_at_peek(peek() == ']' ? TRAILING_COMMA : TRAILING_CHARACTERS);
        default: return stop_at_peek(TRAILING_CHARACTERS);
        }
    }

    Outcome read_colon()
    {
        skip_whitespace();
        switch (peek()) {
        case ':': ++pos_; return std::nullopt;
        case END: return stop_at_peek(EOF_OBJECT);
        default: return stop_at_peek(EXPECTED_COLON);
        }
    }

    Outcome read_bool(bool& out)
    {
        skip_whitespace();
        switch (peek()) {
        case END: return stop_at_peek(EOF_VALUE);
        case 't': ++pos_; out = true; return read_literal("rue");
        case 'f': ++pos_; out = false; return read_literal("alse");
        default: return invalid_type("a boolean");
        }
    }

    Outcome read_string_value(std::string& out)
    {
        skip_whitespace();
        switch (peek()) {
        case END: return stop_at_peek(EOF_VALUE);
        case '"': ++pos_; return read_string(out);
        default: return invalid_type("a string");
        }
    }

    // The value at the reader is not what `expected` names.
    Fault invalid_type(std::string_view expected)
    {
        std::string found;
        if (auto fault = name_value(found))
            return *fault;
        return stop_here("invalid type: " + found + ", expected " + std::string(expected));
    }

    // Names the value at the reader as an invalid-type fault shows it. A
    // scalar is taken whole first, so its own syntax faults come first; an
    // array or object is only looked at.
    Outcome name_value(std::string& found)
    {
        const int next = peek();
        switch (next) {
        case 'n': ++pos_; found = "null"; return read_literal("ull");
        case 't': ++pos_; found = "boolean `true`"; return read_literal("rue");
        case 'f': ++pos_; found = "boolean `false`"; return read_literal("alse");
        case '[': found = "sequence"; return std::nullopt;
        case '{': found = "map"; return std::nullopt;
        case '"': {
            ++pos_;
            std::string text;
            if (auto fault = read_string(text))
                return fault;
            found = "string " + debug_quoted(text);
            return std::nullopt;
        }
        default:
            if (next == '-' || is_digit(next))
                return read_number(found);
            return stop_at_peek(EXPECTED_VALUE);
        }
    }

    // ---- scalars

    // The rest of true, false or null after its first letter.
    Outcome read_literal(std::string_view rest)
    {
        for (char expected : rest) {
            if (at_end())
                return stop_here(EOF_VALUE);
            if (text_[pos_++] != expected)
                return stop_here(EXPECTED_IDENT);
        }
        return std::nullopt;
    }

    // A string after its opening quote, escapes decoded and checked.
    Outcome read_string(std::string& out)
    {
        for (;;) {
            const size_t start = pos_;
            while (!at_end() && is_plain_string_byte(text_[pos_]))
                ++pos_;
            out.append(text_.substr(start, pos_ - start));
            if (at_end())
                return stop_here(EOF_STRING);
            const char c = text_[pos_++];
            if (c == '"')
                return std::nullopt;
            if (c != '\\')
                return stop_here(CONTROL_CHARACTER);
            if (auto fault = read_escape(out))
                return fault;
        }
    }

    Outcome read_escape(std::string& out)
    {
        if (at_end())
            return stop_here(EOF_STRING);
        switch (text_[pos_++]) {
        case '"': out += '"'; return std::nullopt;
        case '\\': out += '\\'; return std::nullopt;
        case '/': out += '/'; return std::nullopt;
        case 'b': out += '\b'; return std::nullopt;
        case 'f': out += '\f'; return std::nullopt;
        case 'n': out += '\n'; return std::nullopt;
        case 'r': out += '\r'; return std::nullopt;
        case 't': out += '\t'; return std::nullopt;
        case 'u': return read_unicode_escape(out);
        default: return stop_here(INVALID_ESCAPE);
        }
    }

    // After "\u": one UTF-16 unit, or a surrogate pair written as two escapes.
    Outcome read_unicode_escape(std::string& out)
    {
        uint32_t unit = 0;
        if (auto fault = read_hex_unit(unit))
            return fault;
        if (is_trailing_surrogate(unit))
            return stop_here(LONE_SURROGATE);
        if (!is_leading_surrogate(unit)) {
            append_utf8(out, unit);
            return std::nullopt;
        }
        for (char expected : {'\\', 'u'}) {
            if (at_end())
                return stop_here(EOF_STRING);
            if (text_[pos_++] != expected)
                return stop_here(UNEXPECTED_END_OF_HEX);
        }
        uint32_t trailing = 0;
        if (auto fault = read_hex_unit(trailing))
            return fault;
        if (!is_trailing_surrogate(trailing))
            return stop_here(LONE_SURROGATE);
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (trailing - 0xDC00));
        return std::nullopt;
    }

    // Four hex digits, taken together before they are judged.
    Outcome read_hex_unit(uint32_t& unit)
    {
        if (text_.size() - pos_ < 4) {
            pos_ = text_.size();
            return stop_here(EOF_STRING);
        }
        const std::string_view digits = text_.substr(pos_, 4);
        pos_ += 4;
        unit = 0;
        for (char c : digits) {
            const int value = hex_value(c);
            if (value < 0)
                return stop_here(INVALID_ESCAPE);
            unit = unit * 16 + static_cast<uint32_t>(value);
        }
        return std::nullopt;
    }

    // A number of the wrong type, checked and taken whole, then described.
    Outcome read_number(std::string& found)
    {
        const size_t start = pos_;
        if (peek() == '-')
            ++pos_;
        if (auto fault = read_integer_part())
            return fault;
        bool integral = true;
        if (peek() == '.') {
            integral = false;
            if (auto fault = read_fraction())
                return fault;
        }
        if (peek() == 'e' || peek() == 'E') {
            integral = false;
            if (auto fault = read_exponent(start))
                return fault;
        }
        std::optional<std::string> described = describe_number(text_.substr(start, pos_ - start), integral);
        if (!described)
            return stop_here(NUMBER_OUT_OF_RANGE);
        found = std::move(*described);
        return std::nullopt;
    }

    Outcome read_integer_part()
    {
        if (at_end())
            return stop_here(EOF_VALUE);
        const char first = text_[pos_++];
        if (first == '0')
            return is_digit(peek()) ? Outcome(stop_at_peek(INVALID_NUMBER)) : std::nullopt;
        if (!is_digit(first))
            return stop_here(INVALID_NUMBER);
        skip_digits();
        return std::nullopt;
    }

    // At '.': at least one digit must follow.
    Outcome read_fraction()
    {
        ++pos_;
        if (!is_digit(peek()))
            return stop_at_peek(at_end() ? EOF_VALUE : INVALID_NUMBER);
        skip_digits();
        return std::nullopt;
    }

    // At 'e' or 'E'. An exponent beyond 32 bits that makes a nonzero number
    // larger is out of range at the digit where it overflows.
    Outcome read_exponent(size_t number_start)
    {
        const bool nonzero =
            text_.substr(number_start, pos_ - number_start).find_first_of("123456789") != std::string_view::npos;
        ++pos_;
        bool grows = true;
        if (peek() == '+' || peek() == '-')
            grows = text_[pos_++] == '+';
        if (at_end())
            return stop_here(EOF_VALUE);
        if (!is_digit(text_[pos_++]))
            return stop_here(INVALID_NUMBER);
        int64_t exponent = text_[pos_ - 1] - '0';
        while (is_digit(peek())) {
            exponent = exponent * 10 + (text_[pos_++] - '0');
            if (exponent > std::numeric_limits<int32_t>::max()) {
                if (grows && nonzero)
                    return stop_here(NUMBER_OUT_OF_RANGE);
                skip_digits();
                break;
            }
        }
        return std::nullopt;
    }

    // ---- skipping the values of unknown members
    // Their syntax is checked, but not what they mean: escapes need only be
    // well formed (a lone surrogate passes), numbers are never out of range.

    // One value of any kind and depth. `open` holds the brackets of the arrays
    // and objects the skipper is inside, innermost last.
    Outcome skip_value()
    {
        std::string open;
        for (;;) {
            bool opened = false;
            if (auto fault = skip_scalar_or_opening(open, opened))
                return fault;
            if (auto fault = skip_closings(open, !opened))
                return fault;
            if (open.empty())
                return std::nullopt;
            if (open.back() == '{')
                if (auto fault = skip_key_and_colon())
                    return fault;
        }
    }

    Outcome skip_scalar_or_opening(std::string& open, bool& opened)
    {
        skip_whitespace();
        const int next = peek();
        switch (next) {
        case END: return stop_at_peek(EOF_VALUE);
        case 'n': ++pos_; return read_literal("ull");
        case 't': ++pos_; return read_literal("rue");
        case 'f': ++pos_; return read_literal("alse");
        case '"': ++pos_; return skip_string();
        case '[':
        case '{':
            ++pos_;
            open += static_cast<char>(next);
            opened = true;
            return std::nullopt;
        default:
            if (next == '-' || is_digit(next))
                return skip_number();
            return stop_at_peek(EXPECTED_VALUE);
        }
    }

    // After a value, or right after an opening bracket: takes the closing
    // brackets that follow, then the comma before the next value if any.
    Outcome skip_closings(std::string& open, bool after_value)
    {
        while (!open.empty()) {
            skip_whitespace();
            const int next = peek();
            const bool in_array = open.back() == '[';
            if (next == (in_array ? ']' : '}')) {
                ++pos_;
                open.pop_back();
                after_value = true;
                continue;
            }
            if (next == END)
                return stop_at_peek(in_array ? EOF_LIST : EOF_OBJECT);
            if (!after_value)
                return std::nullopt;  // the first element or member follows
            if (next != ',')
                return stop_at_peek(in_array ? EXPECTED_LIST_COMMA : EXPECTED_OBJECT_COMMA);
            ++pos_;
            return std::nullopt;
        }
        return std::nullopt;
    }

    Outcome skip_key_and_colon()
    {
        skip_whitespace();
        const int next = peek();
        if (next == END)
            return stop_at_peek(EOF_OBJECT);
        if (next != '"')
            return stop_at_peek(KEY_NOT_STRING);
        ++pos_;
        if (auto fault = skip_string())
            return fault;
        return read_colon();
    }

    // A string after its opening quote. A control character is looked at,
    // not taken.
    Outcome skip_string()
    {
        for (;;) {
            while (!at_end() && is_plain_string_byte(text_[pos_]))
                ++pos_;
            if (at_end())
                return stop_here(EOF_STRING);
            if (text_[pos_] == '"') {
                ++pos_;
                return std::nullopt;
            }
            if (text_[pos_] != '\\')
                return stop_here(CONTROL_CHARACTER);
            ++pos_;
            if (auto fault = skip_escape())
                return fault;
        }
    }

    Outcome skip_escape()
    {
        if (at_end())
            return stop_here(EOF_STRING);
        const char c = text_[pos_++];
        if (c == 'u') {
            uint32_t unit = 0;
            return read_hex_unit(unit);
        }
        if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos)
            return stop_here(INVALID_ESCAPE);
        return std::nullopt;
    }

    // At '-' or a digit.
    Outcome skip_number()
    {
        if (peek() == '-')
            ++pos_;
        if (at_end())
            return stop_here(INVALID_NUMBER);
        const char first = text_[pos_++];
        if (first == '0') {
            if (is_digit(peek()))
                return stop_at_peek(INVALID_NUMBER);
        } else if (is_digit(first)) {
            skip_digits();
        } else {
            return stop_here(INVALID_NUMBER);
        }
        if (peek() == '.') {
            ++pos_;
            if (!is_digit(peek()))
                return stop_at_peek(INVALID_NUMBER);
            skip_digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-')
                ++pos_;
            if (at_end() || !is_digit(text_[pos_++]))
                return stop_here(INVALID_NUMBER);
            skip_digits();
        }
        return std::nullopt;
    }

    std::string_view text_;
    size_t pos_ = 0;  // bytes taken
};

std::string with_position(std::string_view text, const Fault& fault)
{
    const std::string_view taken = text.substr(0, fault.stop);
    const size_t last_newline = taken.rfind('\n');
    const size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    const auto line = 1 + std::count(taken.begin(), taken.end(), '\n');
    return fault.description + " at line " + std::to_string(line) + " column " +
           std::to_string(taken.size() - line_start);
}

}  // namespace

Result<Manifest> read_manifest(std::string_view json)
{
    Manifest manifest;
    if (auto fault = Reader(json).read_document(manifest))
        return Failure{with_position(json, *fault)};
    return manifest;
}

}  // namespace corvane
