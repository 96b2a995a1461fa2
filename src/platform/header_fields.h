// The header fields of an HTTP/1.1 response head, read the same way for
// both HTTP stacks (WinHTTP hands over the raw head, libcurl one line at a
// time, which it gathers into the raw head): "name: value" with the optional whitespace around the value taken
// off, as HTTP requires, so that "content-length: 5 " means 5.
#pragma once

#include <optional>
#include <string_view>

#include "platform/http_transport.h"

namespace corvane::platform {

// One header line without its line end: the name as sent and the value
// without leading or trailing blanks and tabs. nullopt for a line without
// a colon or with an empty name (such a line is skipped).
std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line);

// The status code of a status line ("HTTP/1.1 206 Partial Content"); nullopt
// when the line is not one.
std::optional<uint16_t> parse_status_line(std::string_view line);

// Every header line of a raw response head (the status line first, lines
// ended by CRLF or LF, an empty line or the end of the text ends it).
HttpHeaders parse_header_block(std::string_view head);

// The status and header fields of a raw response head; nullopt when it does
// not start with a status line. Both HTTP stacks read their heads with it.
std::optional<ResponseHead> parse_response_head(std::string_view head);

}  // namespace corvane::platform
