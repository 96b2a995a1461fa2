#include "net/system_proxy_rules.h"

#include <vector>

#include "base/text.h"

namespace corvane {
namespace {

// The entries of a list separated by any of `separators`, blanks trimmed,
// empty ones left out.
std::vector<std::string_view> list_entries(std::string_view list, std::string_view separators)
{
    std::vector<std::string_view> entries;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find_first_of(separators, start), list.size());
        std::string_view entry = list.substr(start, end - start);
        const size_t first = entry.find_first_not_of(" \t");
        if (first != std::string_view::npos)
            entries.push_back(entry.substr(first, entry.find_last_not_of(" \t") + 1 - first));
        start = end + 1;
    }
    return entries;
}

// `text` matches `pattern`, where '*' stands for any run of characters;
// both already lower-case.
bool wildcard_match(std::string_view text, std::string_view pattern)
{
    size_t t = 0, p = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// A proxy address as a list writes it, taken apart.
struct ListedProxy {
    std::string scheme;         // lower case; "http" when the address names none
    std::string host_and_port;  // without user name, password and path

    // "host:port", or "{scheme}://host:port" for a proxy that is no http proxy.
    std::string text() const { return scheme == "http" ? host_and_port : scheme + "://" + host_and_port; }
};

// "scheme://user:password@host:port/" → {scheme, "host:port"}.
ListedProxy read_listed_proxy(std::string_view address)
{
    ListedProxy proxy{"http", {}};
    if (const size_t separator = address.find("://"); separator != std::string_view::npos) {
        proxy.scheme = ascii_lowercase(address.substr(0, separator));
        address.remove_prefix(separator + 3);
    }
    address = address.substr(0, std::min(address.find('/'), address.size()));
    if (const size_t at = address.rfind('@'); at != std::string_view::npos)
        address.remove_prefix(at + 1);
    proxy.host_and_port = address;
    return proxy;
}

// The address without a user name and password.
std::string without_credentials(std::string_view address)
{
    const size_t scheme = address.find("://");
    const size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t authority_end = std::min(address.find_first_of("/?#", authority), address.size());
    const size_t at = address.substr(0, authority_end).rfind('@');
    if (at == std::string_view::npos || at < authority)
        return std::string(address);
    return std::string(address.substr(0, authority)) + std::string(address.substr(at + 1));
}

// The entry of a proxy list that serves `scheme`: the first one named for
// it or for every scheme, else the first SOCKS entry.
std::optional<ListedProxy> pick_listed_proxy(std::string_view list, std::string_view scheme)
{
    std::optional<ListedProxy> socks;
    for (std::string_view entry : list_entries(list, "; \t")) {
        std::string key;  // empty for an entry that serves every scheme
        if (const size_t equals = entry.find('='); equals != std::string_view::npos) {
            key = ascii_lowercase(entry.substr(0, equals));
            entry.remove_prefix(equals + 1);
        }
        ListedProxy listed = read_listed_proxy(entry);
        if (listed.host_and_port.empty())
            continue;
        if (key.empty() || key == scheme)
            return listed;
        if (key == "socks" && !socks) {
            listed.scheme = "socks";
            socks = listed;
        }
    }
    return socks;
}

// The proxy that a proxy list names for `scheme`, if any.
ProxyChoice proxy_from_list(std::string_view list, std::string_view scheme)
{
    const std::optional<ListedProxy> listed = pick_listed_proxy(list, scheme);
    if (!listed)
        return std::optional<ProxyServer>();
    if (listed->scheme != "http")
        return Failure{"The system proxy " + listed->host_and_port + " uses " + listed->scheme +
                       ", which this setup does not support"};
    return std::optional(parse_proxy_address(listed->host_and_port));
}

}  // namespace

std::string system_proxy_text(const SystemProxySettings& settings)
{
    if (!settings.pac_url.empty())
        return "pac " + without_credentials(settings.pac_url);
    if (settings.auto_detect)
        return "auto-detect";
    if (const std::optional<std::string> proxy = pick_proxy_from_list(settings.proxy, "https"))
        return *proxy;
    return "none";
}

std::optional<std::string> pick_proxy_from_list(std::string_view list, std::string_view scheme)
{
    const std::optional<ListedProxy> listed = pick_listed_proxy(list, scheme);
    return listed ? std::optional(listed->text()) : std::nullopt;
}

bool bypassed_by_system(std::string_view host, std::string_view bypass)
{
    const std::string name = ascii_lowercase(host);
    for (std::string_view entry : list_entries(bypass, "; \t,")) {
        const std::string pattern = ascii_lowercase(entry);
        if (pattern == "<local>") {
            if (name.find('.') == std::string::npos && name.find(':') == std::string::npos)
                return true;
        } else if (wildcard_match(name, pattern)) {
            return true;
        }
    }
    return false;
}

ProxyChoice fixed_system_proxy(const Url& target, const SystemProxySettings& settings)
{
    if (bypassed_by_system(target.host, settings.bypass))
        return std::optional<ProxyServer>();
    return proxy_from_list(settings.proxy, target.scheme);
}

ProxyChoice system_proxy(const Url& target, const SystemProxySettings& settings,
                         const std::function<std::optional<std::string>()>& script_answer)
{
    if (settings.pac_url.empty() && !settings.auto_detect)
        return fixed_system_proxy(target, settings);
    const std::optional<std::string> answer = script_answer();
    if (!answer)
        return fixed_system_proxy(target, settings);
    return proxy_from_list(*answer, target.scheme);
}

ProxyChoice choose_proxy(std::string_view url, const Url& target, const EnvironmentLookup& environment,
                         const SystemProxyLookup& system)
{
    if (environment_covers(target, environment))
        return proxy_for(target, environment);
    return system(url, target);
}

}  // namespace corvane
