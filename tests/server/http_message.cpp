/*
 * Turns the text of an HTTP/1.x request into a Request and answers questions about it, and parses
 * byte ranges and query strings. parse_request cuts a head into lines, hands the first to
 * parse_request_line and copies the rest into headers; keep_alive and body_length then look their
 * values up through Request::header. Ranges take two steps: parse_range reads what the client
 * wrote, and resolve_range fits that to the size of the content. The parsers that return an
 * optional report malformed input as nullopt.
 */
#include "http_message.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace corvane::test_server {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, so bytes above 127 must
               // pass through unsigned char.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The lines of a head, without their CRLF; the empty line ends the list.
std::vector<std::string_view> head_lines(std::string_view head)
{
    // These views point into the caller's characters, so they hold only while that string is
    // neither moved nor destroyed.
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t end = head.find("\r\n");
        if (end == std::string_view::npos || end == 0)
            return lines;
        lines.push_back(head.substr(0, end));
        head.remove_prefix(end + 2);
    }
}

bool parse_request_line(std::string_view line, Request& request)
{
    // The method ends at the first blank and the version starts after the last, so blanks between
    // them stay in the target. With a single blank, as in "GET /x", both searches meet and the
    // line is refused.
    const std::size_t first_blank = line.find(' ');
    const std::size_t last_blank = line.rfind(' ');
    if (first_blank == std::string_view::npos || first_blank == last_blank)
        return false;
    request.method = line.substr(0, first_blank);
    std::string_view target = line.substr(first_blank + 1, last_blank - first_blank - 1);
    request.version = line.substr(last_blank + 1);
    // A client that speaks through a proxy may send the whole address
    // ("GET https://localhost:PORT/path"), even inside a tunnel; servers accept it.
    if (const std::size_t scheme_end = target.find("://");
        scheme_end != std::string_view::npos && target.find('/') > scheme_end) {
        const std::size_t path_start = target.find('/', scheme_end + 3);
        target = path_start == std::string_view::npos ? std::string_view("/") : target.substr(path_start);
    }
    if (target.empty() || target.front() != '/' || !request.version.starts_with("HTTP/1."))
        return false;
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string_view::npos)
        request.query = target.substr(question + 1);
    return true;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct Reason {
    int status;
    std::string_view text;
};

constexpr std::array REASONS{
    Reason{100, "Continue"},
    Reason{101, "Switching Protocols"},
    Reason{200, "OK"},
    Reason{201, "Created"},
    Reason{202, "Accepted"},
    Reason{203, "Non-Authoritative Information"},
    Reason{204, "No Content"},
    Reason{205, "Reset Content"},
    Reason{206, "Partial Content"},
    Reason{300, "Multiple Choices"},
    Reason{301, "Moved Permanently"},
    Reason{302, "Found"},
    Reason{303, "See Other"},
    Reason{304, "Not Modified"},
    Reason{307, "Temporary Redirect"},
    Reason{308, "Permanent Redirect"},
    Reason{400, "Bad Request"},
    Reason{401, "Unauthorized"},
    Reason{403, "Forbidden"},
    Reason{404, "Not Found"},
    Reason{405, "Method Not Allowed"},
    Reason{406, "Not Acceptable"},
    Reason{407, "Proxy Authentication Required"},
    Reason{408, "Request Timeout"},
    Reason{409, "Conflict"},
    Reason{410, "Gone"},
    Reason{411, "Length Required"},
    Reason{412, "Precondition Failed"},
    Reason{413, "Content Too Large"},
    Reason{414, "URI Too Long"},
    Reason{415, "Unsupported Media Type"},
    Reason{416, "Range Not Satisfiable"},
    Reason{417, "Expectation Failed"},
    Reason{421, "Misdirected Request"},
    Reason{422, "Unprocessable Content"},
    Reason{426, "Upgrade Required"},
    Reason{428, "Precondition Required"},
    Reason{429, "Too Many Requests"},
    Reason{431, "Request Header Fields Too Large"},
    Reason{451, "Unavailable For Legal Reasons"},
    Reason{500, "Internal Server Error"},
    Reason{501, "Not Implemented"},
    Reason{502, "Bad Gateway"},
    Reason{503, "Service Unavailable"},
    Reason{504, "Gateway Timeout"},
    Reason{505, "HTTP Version Not Supported"},
    Reason{511, "Network Authentication Required"},
};

}  // namespace

const std::string* Request::header(std::string_view name) const
{
    for (const Header& header : headers) {
        if (equal_ignoring_case(header.name, name))
            return &header.value;
    }
    return nullptr;
}

bool Request::keep_alive() const
{
    const std::string* connection = header("connection");
    // An explicit close decides for both versions; after that HTTP/1.0 needs a keep-alive to stay
    // open, while a later version stays open by default.
    if (connection && equal_ignoring_case(trim(*connection), "close"))
        return false;
    if (version == "HTTP/1.0")
        return connection && equal_ignoring_case(trim(*connection), "keep-alive");
    return true;
}

std::uint64_t Request::body_length() const
{
    const std::string* length = header("content-length");
    if (!length)
        return 0;
    return parse_decimal(trim(*length)).value_or(0);
}

std::optional<Request> parse_request(std::string head)
{
    Request request;
    const std::vector<std::string_view> lines = head_lines(head);
    if (lines.empty() || !parse_request_line(lines.front(), request))
        return std::nullopt;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos || colon == 0)
            return std::nullopt;
        request.headers.push_back({std::string(lines[i].substr(0, colon)), std::string(trim(lines[i].substr(colon + 1)))});
    }
    // The lines point into head, so it may be moved into the request only after the last header
    // has been copied out.
    request.head = std::move(head);
    return request;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text)
{
    if (text.empty() || text.size() > 19)  // 19 digits always fit in 64 bits
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::optional<WantedRange> parse_range(std::string_view value)
{
    value = trim(value);
    constexpr std::string_view UNIT = "bytes=";
    if (value.size() < UNIT.size() || !equal_ignoring_case(value.substr(0, UNIT.size()), UNIT))
        return std::nullopt;
    value = trim(value.substr(UNIT.size()));
    const std::size_t dash = value.find('-');
    if (dash == std::string_view::npos || value.find(',') != std::string_view::npos)
        return std::nullopt;
    const std::string_view first = trim(value.substr(0, dash));
    const std::string_view last = trim(value.substr(dash + 1));
    WantedRange wanted;
    // The assignment stores the parsed number and the negation tests whether there is one, so a
    // valid 0 is not taken for a failure. An empty side stays unset: "-4" leaves first unset and
    // sets last to 4.
    if (!first.empty() && !(wanted.first = parse_decimal(first)))
        return std::nullopt;
    if (!last.empty() && !(wanted.last = parse_decimal(last)))
        return std::nullopt;
    // A lone "bytes=-" gets this far with both sides unset; resolve_range relies on at least one
    // being set.
    if (!wanted.first && !wanted.last)
        return std::nullopt;
    if (wanted.first && wanted.last && *wanted.first > *wanted.last)
        return std::nullopt;
    return wanted;
}

std::optional<ByteRange> resolve_range(const WantedRange& wanted, std::uint64_t total)
{
    if (!wanted.first) {
        // Of 1000 bytes, "-4" gives 996 to 999, and "-2000" is cut to the whole content. Leaving
        // on 0 also keeps total - 1 from wrapping round when total is 0.
        const std::uint64_t suffix = std::min(*wanted.last, total);
        if (suffix == 0)
            return std::nullopt;
        return ByteRange{total - suffix, total - 1};
    }
    if (*wanted.first >= total)
        return std::nullopt;
    // first is below total here, so total is at least 1 and total - 1 cannot wrap. With a total of
    // 1000, "995-2000" ends at 999.
    return ByteRange{*wanted.first, std::min(wanted.last.value_or(total - 1), total - 1)};
}

std::string_view reason_phrase(int status)
{
    for (const Reason& reason : REASONS) {
        if (reason.status == status)
            return reason.text;
    }
    return "Unknown Status";
}

std::string percent_decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape is decoded only when two hex digits follow; "%2" at the end or "%zz" is copied
        // as it stands. Decoded characters are not looked at again, so "%2541" becomes "%41".
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query)
{
    std::vector<std::pair<std::string, std::string>> fields;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        // The text is split before it is decoded, so "%26" and "%3D" can put '&' and '=' into a
        // name or value.
        const std::string_view field = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (field.empty())
            continue;
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos)
            fields.emplace_back(percent_decode(field), std::string());
        else
            fields.emplace_back(percent_decode(field.substr(0, equals)), percent_decode(field.substr(equals + 1)));
    }
    return fields;
}

}  // namespace corvane::test_server
