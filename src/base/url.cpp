/*
 * Splits an absolute http or https address into the parts a request needs, and resolves a
 * reference against a base address, all by slicing the text without decoding percent escapes.
 * Parsing and resolving both cut off the fragment before they look for the scheme, and share one
 * scan to find it. Parsing answers nullopt for input it refuses, while resolving returns text it
 * has not validated, so a caller that needs the parts has to parse the result.
 */
#include "base/url.h"

#include "base/text.h"

namespace corvane {
namespace {

bool is_scheme_char(char c, bool first)
{
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? alpha : alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Length of the scheme before ':' (0 when the text starts with none).
size_t scheme_length(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ':')
            return i;
        if (!is_scheme_char(text[i], i == 0))
            return 0;
    }
    return 0;
}

std::string_view strip_fragment(std::string_view text)
{
    return text.substr(0, std::min(text.find('#'), text.size()));
}

// Removes "." and ".." segments from an absolute path.
std::string remove_dot_segments(std::string_view path)
{
    std::string out;
    size_t start = 0;
    while (start < path.size()) {
        // Searching from start + 1 skips the slash that opens the segment, so an empty segment in
        // "//" is kept as "/".
        size_t end = path.find('/', start + 1);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view segment = path.substr(start, end - start);  // "/name" or "/"
        if (segment == "/.") {
            if (end == path.size())
                out += '/';
        } else if (segment == "/..") {
            // Drops the last segment kept: for "/a/b/../c" the output shrinks from "/a/b" to "/a"
            // and ends as "/a/c". When nothing is left, rfind gives npos and the minimum keeps the
            // output empty, so ".." cannot climb above the root.
            out.resize(std::min(out.rfind('/'), out.size()));
            if (end == path.size())
                out += '/';
        } else {
            out.append(segment);
        }
        start = end;
    }
    return out.empty() ? "/" : out;
}

}  // namespace

std::string url_scheme(std::string_view text)
{
    return ascii_lowercase(text.substr(0, scheme_length(text)));
}

std::optional<Url> parse_url(std::string_view text)
{
    // A control character could make the host that is logged differ from
    // the one connected to (a NUL ends the name for the system's resolver).
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
    }
    // Cut only after the check above, which therefore also refuses a control character inside the
    // fragment.
    text = strip_fragment(text);
    Url url;
    url.scheme = url_scheme(text);
    if (url.scheme != "http" && url.scheme != "https")
        return std::nullopt;
    // Lower-casing keeps the length, so the scheme's size plus one skips the colon as well.
    std::string_view rest = text.substr(url.scheme.size() + 1);
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);

    const size_t authority_end = std::min(rest.find_first_of("/?"), rest.size());
    std::string_view authority = rest.substr(0, authority_end);
    const std::string_view path_and_query = rest.substr(authority_end);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);  // user information plays no part in a request

    std::string_view port_text;
    // Colons inside an IPv6 literal must not pass for the port separator: "[::1]:8080" gives the
    // host "[::1]" and the port text "8080".
    if (authority.starts_with("[")) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        url.host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return std::nullopt;
            port_text = authority.substr(close + 2);
        }
    } else {
        const size_t colon = authority.rfind(':');
        url.host = authority.substr(0, std::min(colon, authority.size()));
        if (colon != std::string_view::npos)
            port_text = authority.substr(colon + 1);
    }
    if (url.host.empty() || url.host.find_first_of(" \t\r\n") != std::string::npos)
        return std::nullopt;

    url.port = url.scheme == "https" ? 443 : 80;
    // An empty port, as in "host:", keeps the default. A sign, a non-digit or a value above 65535
    // fails the parse, and 0 is refused separately.
    if (!port_text.empty()) {
        const std::optional<uint16_t> port = parse_decimal_digits<uint16_t>(port_text);
        if (!port || *port == 0)
            return std::nullopt;
        url.port = *port;
    }
    // A query right after the host gains a slash: "?q=1" becomes "/?q=1".
    url.path_and_query = path_and_query.starts_with("/") ? std::string(path_and_query) : "/" + std::string(path_and_query);
    return url;
}

std::string resolve_url(std::string_view base, std::string_view reference)
{
    reference = strip_fragment(reference);
    if (scheme_length(reference) > 0)
        return std::string(reference);

    base = strip_fragment(base);
    const size_t scheme_end = scheme_length(base) + 1;  // after ':'
    if (reference.starts_with("//"))
        return std::string(base.substr(0, scheme_end)) + std::string(reference);

    const size_t authority_start = base.compare(scheme_end, 2, "//") == 0 ? scheme_end + 2 : scheme_end;
    const size_t path_start = std::min(base.find_first_of("/?", authority_start), base.size());
    const std::string_view origin = base.substr(0, path_start);
    const std::string_view base_path_and_query = base.substr(path_start);
    const std::string_view base_path = base_path_and_query.substr(0, std::min(base_path_and_query.find('?'), base_path_and_query.size()));

    if (reference.empty())
        return std::string(base);
    if (reference.starts_with("?"))
        return std::string(origin) + std::string(base_path.empty() ? "/" : base_path) + std::string(reference);

    // The query is set aside so that dot segments are removed from the path only; "/../" inside a
    // query survives.
    const size_t query = std::min(reference.find('?'), reference.size());
    std::string path;
    if (reference.starts_with("/")) {
        path = std::string(reference.substr(0, query));
    } else {
        // The reference replaces whatever follows the base path's last slash: "/a/b" with "../c"
        // gives "/a/../c", then "/c".
        const size_t last_slash = base_path.rfind('/');
        path = (last_slash == std::string_view::npos ? std::string("/") : std::string(base_path.substr(0, last_slash + 1))) +
               std::string(reference.substr(0, query));
    }
    return std::string(origin) + remove_dot_segments(path) + std::string(reference.substr(query));
}

}  // namespace corvane
