#include "net/proxy.h"

#include "base/text.h"

namespace corvane {
namespace {

std::optional<std::string> first_set(const EnvironmentLookup& environment, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names) {
        std::optional<std::string> value = environment(name);
        if (value && !value->empty())
            return value;
    }
    return std::nullopt;
}

std::string_view trim(std::string_view text)
{
    const size_t start = std::min(text.find_first_not_of(" \t"), text.size());
    const size_t end = text.find_last_not_of(" \t");
    return end == std::string_view::npos ? std::string_view() : text.substr(start, end + 1 - start);
}

std::string percent_decode(std::string_view text)
{
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

ProxyServer parse_proxy_address(std::string_view value)
{
    std::string address(trim(value));
    std::string scheme = "http";
    if (const size_t separator = address.find("://"); separator != std::string::npos) {
        scheme = ascii_lowercase(address.substr(0, separator));
    } else {
        address = "http://" + address;
    }

    ProxyServer proxy;
    proxy.supported = scheme == "http";
    const size_t authority_start = address.find("://") + 3;
    const size_t authority_end = std::min(address.find_first_of("/?#", authority_start), address.size());
    const std::string_view authority = std::string_view(address).substr(authority_start, authority_end - authority_start);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view credentials = authority.substr(0, at);
        const size_t colon = credentials.find(':');
        proxy.username = percent_decode(credentials.substr(0, colon));
        if (colon != std::string_view::npos)
            proxy.password = percent_decode(credentials.substr(colon + 1));
    }

    // parse_url reads host and port; it only knows http and https.
    const std::optional<Url> url = parse_url("http://" + address.substr(authority_start));
    if (!url) {
        ProxyServer unusable;
        unusable.supported = false;
        return unusable;
    }
    proxy.host = url->host;
    proxy.port = url->port;
    return proxy;
}

namespace {

// The value of the first variable that names the proxy for `target`.
std::optional<std::string> scheme_proxy_variable(const Url& target, const EnvironmentLookup& environment)
{
    if (target.scheme == "https")
        return first_set(environment, {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"});
    return first_set(environment, {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"});
}

}  // namespace

bool excluded_from_proxy(std::string_view host, std::string_view no_proxy)
{
    const std::string name = ascii_lowercase(host);
    size_t start = 0;
    while (start <= no_proxy.size()) {
        const size_t end = std::min(no_proxy.find(',', start), no_proxy.size());
        std::string entry = ascii_lowercase(trim(no_proxy.substr(start, end - start)));
        start = end + 1;
        if (entry == "*")
            return true;
        if (!entry.starts_with("[")) {
            if (const size_t colon = entry.rfind(':'); colon != std::string::npos && entry.find(':') == colon)
                entry.resize(colon);  // "host:port": the port plays no part
        }
        if (entry.starts_with("."))
            entry.erase(0, 1);
        if (entry.empty())
            continue;
        if (name == entry || (name.size() > entry.size() && name.ends_with(entry) &&
                              name[name.size() - entry.size() - 1] == '.'))
            return true;
    }
    return false;
}

std::optional<ProxyServer> proxy_for(const Url& target, const EnvironmentLookup& environment)
{
    if (const std::optional<std::string> no_proxy = first_set(environment, {"NO_PROXY", "no_proxy"})) {
        if (excluded_from_proxy(target.host, *no_proxy))
            return std::nullopt;
    }
    const std::optional<std::string> value = scheme_proxy_variable(target, environment);
    if (!value)
        return std::nullopt;
    return parse_proxy_address(*value);
}

bool environment_covers(const Url& target, const EnvironmentLookup& environment)
{
    if (const std::optional<std::string> no_proxy = first_set(environment, {"NO_PROXY", "no_proxy"})) {
        if (excluded_from_proxy(target.host, *no_proxy))
            return true;
    }
    return scheme_proxy_variable(target, environment).has_value();
}

}  // namespace corvane
