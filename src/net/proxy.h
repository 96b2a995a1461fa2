// The proxy a request goes through, from the conventional environment
// variables: HTTPS_PROXY for https addresses, HTTP_PROXY for http ones,
// ALL_PROXY for both, each also in lower case, and the exclusion list NO_PROXY.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/url.h"
#include "platform/http_transport.h"

namespace corvane {

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The proxy for `target`, or nullopt for a direct connection.
std::optional<ProxyServer> proxy_for(const Url& target, const EnvironmentLookup& environment);

// A proxy address from a variable or a setting ("[http://][user[:password]@]host[:port]").
// One that names no host, or another scheme than http, is marked unsupported:
// an unusable proxy setting must not be bypassed silently.
ProxyServer parse_proxy_address(std::string_view value);

// True when the environment decides for `target`: a proxy variable for its
// scheme is set, or NO_PROXY names its host.
bool environment_covers(const Url& target, const EnvironmentLookup& environment);

// True when `host` is excluded by a NO_PROXY list ("*", or comma-separated
// host names and domain suffixes, optionally with a leading dot or a port).
bool excluded_from_proxy(std::string_view host, std::string_view no_proxy);

}  // namespace corvane
