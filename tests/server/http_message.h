// The HTTP/1.1 pieces the update server reads and writes: request heads,
// byte ranges, reason phrases and query strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::test_server {

struct Header {
    std::string name;  // as sent
    std::string value;
};

struct Request {
    std::string head;  // request line and headers exactly as received, ending with the empty line
    std::string method;
    std::string path;   // the target up to '?'
    std::string query;  // the target after '?', empty when there is none
    std::string version;
    std::vector<Header> headers;

    // The first header of that name (compared without letter case), or null.
    const std::string* header(std::string_view name) const;
    // Whether the client asked to keep the connection open after this answer.
    bool keep_alive() const;
    // The length of the request body that follows the head (0 without content-length).
    std::uint64_t body_length() const;
};

// Splits a head (request line, headers, empty line) into its parts; nullopt
// when the request line or a header line is malformed.
std::optional<Request> parse_request(std::string head);

// A byte range as written in a range header: "a-b", "a-" or "-n".
struct WantedRange {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;  // with no `first`: the suffix length
};

// One "bytes=" range; nullopt for anything else (several ranges, other units,
// malformed numbers, a > b), which an HTTP server may ignore.
std::optional<WantedRange> parse_range(std::string_view value);

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};

// The bytes of `total` that a wanted range covers; nullopt when it selects none
// (the answer is then 416).
std::optional<ByteRange> resolve_range(const WantedRange& wanted, std::uint64_t total);

// "OK", "Partial Content"…; "Unknown Status" for an unregistered code.
std::string_view reason_phrase(int status);

// Decodes %XX escapes; '+' stays '+'.
std::string percent_decode(std::string_view text);

// "a=1&b=x%20y" as decoded name/value pairs, in order.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// Digits only, no sign, no overflow.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

}  // namespace corvane::test_server
