// The operating system's own proxy settings for the current user: a fixed
// proxy with its bypass list, a PAC script, or auto-detection. Natively
// there are none (libcurl reads the environment itself).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/http_transport.h"

namespace corvane {

// The current user's settings as the system stores them.
struct SystemProxySettings {
    bool auto_detect = false;  // find a PAC script on the network
    std::string pac_url{};     // the PAC script's address; empty for none
    std::string proxy{};       // fixed proxies: "host:port", or "scheme=host:port" entries separated by ';'
    std::string bypass{};      // hosts that go direct: entries separated by ';', '*' wildcards, "<local>"
};

}  // namespace corvane

namespace corvane::platform {

// The settings, read once per run; all empty when they cannot be read.
const SystemProxySettings& system_proxy_settings();

// Why a proxy script lookup that ran into its time limit gave up.
inline constexpr std::string_view SCRIPT_LOOKUP_TIMED_OUT = "timed out";

// What the PAC script of the settings (named, or found by auto-detection)
// answers for `url`: a proxy list, "" for a direct connection; nullopt when
// auto-detection found no script (the usual case on a network without
// one); a failure with the reason when the script could not be fetched or
// run, or SCRIPT_LOOKUP_TIMED_OUT when no answer came by `due`. Fetching
// and running a script can take as long as the network that serves it
// likes: the lookup runs on a thread of its own, with the connect and read
// limits of `limits` on its session, and is given up at `due` and left to
// end by itself.
using ProxyScriptAnswer = Result<std::optional<std::string>>;
ProxyScriptAnswer ask_proxy_script(std::string_view url, const SystemProxySettings& settings,
                                   const HttpSettings& limits, std::chrono::steady_clock::time_point due);

}  // namespace corvane::platform
