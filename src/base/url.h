// Absolute http and https addresses: the pieces a request needs, and the
// resolution of a redirect's location against the address that sent it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct Url {
    std::string scheme;          // lower-case
    std::string host;            // as written; an IPv6 literal keeps its brackets
    uint16_t port = 0;           // the explicit port, or the scheme's default
    std::string path_and_query;  // "/" at least; never holds the fragment
};

// An absolute address with an authority ("scheme://host[:port]/path?query").
// nullopt for anything else, for schemes other than http and https, and for
// an address holding a control character anywhere (NUL, tab, line ends, DEL).
std::optional<Url> parse_url(std::string_view text);

// The address a reference (a redirect's location) names relative to `base`:
// absolute, scheme-relative ("//host/…"), absolute-path or relative-path.
std::string resolve_url(std::string_view base, std::string_view reference);

// The scheme of an address, lower-cased; empty when it has none.
std::string url_scheme(std::string_view text);

}  // namespace corvane
