// The rules of the operating system's own proxy settings (the current user's
// Internet settings), for addresses no proxy variable of the environment
// covers. Pure and portable; the lookup itself lives in the platform layer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"
#include "net/proxy.h"
#include "platform/system_proxy.h"

namespace corvane {

// The report's form of the settings: "pac {url}", else "auto-detect", else the
// fixed proxy for https addresses as host:port, else "none"; never with a
// user name or password.
std::string system_proxy_text(const SystemProxySettings& settings);

// The proxy that a proxy list (the fixed setting, or a PAC script's answer)
// names for `scheme`: the first entry "scheme=…" or without a scheme, else a
// "socks=…" entry, which serves every scheme the list names no proxy for;
// nullopt when there is none. As "host:port", or "{other}://host:port" for a
// proxy that speaks anything but http ("socks://host:port").
std::optional<std::string> pick_proxy_from_list(std::string_view list, std::string_view scheme);

// True when `host` matches the bypass list: an entry equal to it ignoring
// case, a pattern with '*' standing for any run of characters, or "<local>"
// for a name without a dot.
bool bypassed_by_system(std::string_view host, std::string_view bypass);

// A proxy, or nullopt for a direct connection; a failure when the system's
// settings name a proxy this setup cannot speak.
using ProxyChoice = Result<std::optional<ProxyServer>>;

// The proxy for `target` from the fixed settings (PAC and auto-detection
// aside): the list's proxy for its scheme unless the bypass list names the host.
ProxyChoice fixed_system_proxy(const Url& target, const SystemProxySettings& settings);

// The proxy the system settings give for `target`, or nullopt for a direct
// connection. With a PAC script or auto-detection, `script_answer` is asked
// (a proxy list, "" for direct, nullopt when no script answered); without
// its answer the fixed proxy and its bypass list apply. A proxy that speaks
// anything but http fails the request, "The system proxy {host:port} uses
// {scheme}, which this setup does not support", rather than being spoken
// to in HTTP or passed by.
ProxyChoice system_proxy(const Url& target, const SystemProxySettings& settings,
                         const std::function<std::optional<std::string>()>& script_answer);

using SystemProxyLookup = std::function<ProxyChoice(std::string_view url, const Url& target)>;

// The proxy a request for `url` goes through: the environment's when one of
// its variables covers the address (NO_PROXY naming the host means direct),
// else the system's answer.
ProxyChoice choose_proxy(std::string_view url, const Url& target, const EnvironmentLookup& environment,
                         const SystemProxyLookup& system);

}  // namespace corvane
