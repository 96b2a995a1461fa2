// The operating system's own proxy settings for the current user: a fixed
// proxy with its bypass list, a PAC script, or auto-detection. Natively
// there are none (libcurl reads the environment itself).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/url.h"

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

// What the PAC script of the settings (named, or found by auto-detection)
// answers for `url` (parsed as `target`): a proxy list, "" for a direct
// connection, nullopt when no script could be found or run. Asked once per
// host and scheme for the run.
std::optional<std::string> proxy_script_answer(std::string_view url, const Url& target);

}  // namespace corvane::platform
