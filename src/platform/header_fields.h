// The header fields of an HTTP/1.1 response head, read the same way for
// both HTTP stacks (WinHTTP hands over the raw head, libcurl one line at a
// time, which it gathers into the raw head): "name: value" with the optional whitespace around the value taken
// off, as HTTP requires, so that "content-length: 5 " means 5. And the one
// rule both stacks keep for the header fields they send.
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
// not start with a status line, or when it holds a bare CR (one not followed
// by LF) or a NUL byte: a stack that splits lines at LF alone would take such
// a head's lines apart differently from one that splits at CR too, so what
// the server meant cannot be told. Both HTTP stacks read their heads with it.
std::optional<ResponseHead> parse_response_head(std::string_view head);

// Why a response head was refused, for the log.
inline constexpr std::string_view MALFORMED_HEAD =
    "the response head is malformed (no status line, a bare CR or a NUL byte)";

// Why the request is refused when one of its header values holds CR, LF or
// NUL: such a value would end its line and add header lines of its own. The
// request is then not sent at all, never sent with the value cut or cleaned.
// nullopt when every value may be sent.
std::optional<std::string> unsendable_header(const HttpHeaders& headers);

}  // namespace corvane::platform
