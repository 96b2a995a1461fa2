/*
 * Takes an HTTP response head apart and checks the header values of a request. parse_response_head
 * first refuses text whose line ends are ambiguous, then reads the status from the first line and
 * hands the whole head to parse_header_block, which skips that line and passes each later one to
 * parse_header_line. The parsing works on views into the caller's text; strings are made only for
 * the names and values returned.
 */
#include "platform/header_fields.h"

#include "base/text.h"

namespace corvane::platform {
namespace {

bool is_optional_whitespace(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim_optional_whitespace(std::string_view text)
{
    while (!text.empty() && is_optional_whitespace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_optional_whitespace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Every CR ends a line together with the LF right after it.
bool has_bare_cr(std::string_view text)
{
    for (size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
        if (cr + 1 == text.size() || text[cr + 1] != '\n')
            return true;
    }
    return false;
}

// Takes off every trailing CR and LF, not just one pair, so a bare CR has to be looked for before
// this runs.
std::string_view without_line_end(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line)
{
    line = without_line_end(line);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    return std::pair{std::string(line.substr(0, colon)), std::string(trim_optional_whitespace(line.substr(colon + 1)))};
}

std::optional<uint16_t> parse_status_line(std::string_view line)
{
    line = without_line_end(line);
    if (!line.starts_with("HTTP/"))
        return std::nullopt;
    const size_t space = line.find(' ');
    // The code needs three characters after the space: in "HTTP/1.1 206" the space is at 8, so the
    // line must hold at least 12.
    if (space == std::string_view::npos || line.size() < space + 4)
        return std::nullopt;
    const std::string_view code = line.substr(space + 1, 3);
    // A fourth digit, as in "HTTP/1.1 2066", is refused here rather than cut to 206.
    if (line.size() > space + 4 && line[space + 4] != ' ')
        return std::nullopt;
    // A code such as "+20" goes on as empty text, so its sign never reaches the number parser.
    return parse_unsigned_decimal<uint16_t>(code[0] == '+' ? std::string_view() : code);
}

HttpHeaders parse_header_block(std::string_view head)
{
    HttpHeaders headers;
    size_t start = std::min(head.find('\n'), head.size());  // after the status line
    while (start < head.size()) {
        // Steps over the LF that `start` rests on. If that was the last character, the line comes
        // out empty and the loop ends.
        ++start;
        const size_t end = std::min(head.find('\n', start), head.size());
        const std::string_view line = without_line_end(head.substr(start, end - start));
        if (line.empty())
            break;
        if (auto field = parse_header_line(line))
            headers.push_back(std::move(*field));
        start = end;
    }
    return headers;
}

std::optional<ResponseHead> parse_response_head(std::string_view head)
{
    if (has_bare_cr(head) || head.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::optional<uint16_t> status = parse_status_line(head.substr(0, head.find('\n')));
    if (!status)
        return std::nullopt;
    return ResponseHead{*status, parse_header_block(head)};
}

std::optional<std::string> unsendable_header(const HttpHeaders& headers)
{
    for (const auto& [name, value] : headers) {
        // The explicit length 3 keeps the NUL in the set; as a plain C string the literal would
        // end before it.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return "the request header " + name + " holds a line break or a NUL byte; the request was not sent";
    }
    return std::nullopt;
}

}  // namespace corvane::platform
