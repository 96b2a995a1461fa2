#include <gtest/gtest.h>

#include <map>
#include <string>

#include "net/system_proxy_rules.h"

namespace corvane {
namespace {

TEST(SystemProxy, ReportText)
{
    const struct {
        SystemProxySettings settings;
        std::string text;
    } cases[] = {
        {{}, "none"},
        {{.proxy = "proxy.corp.example:8080"}, "proxy.corp.example:8080"},
        {{.proxy = "http=plain.example:80;https=secure.example:8443"}, "secure.example:8443"},
        // A list without an https entry leaves https addresses direct.
        {{.proxy = "http=plain.example:80"}, "none"},
        {{.proxy = "http://alice:s3cret@proxy.example:3128"}, "proxy.example:3128"},
        {{.auto_detect = true, .proxy = "proxy.example:1"}, "auto-detect"},
        {{.auto_detect = true, .pac_url = "https://alice:s3cret@wpad.example/p.pac", .proxy = "proxy.example:1"},
         "pac https://wpad.example/p.pac"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(system_proxy_text(c.settings), c.text) << c.settings.proxy << " " << c.settings.pac_url;
}

TEST(SystemProxy, ProxyListEntryForTheScheme)
{
    const struct {
        std::string list;
        std::string scheme;
        std::optional<std::string> picked;
    } cases[] = {
        {"proxy:8080", "https", "proxy:8080"},
        {"  proxy:8080 ; other:1", "https", "proxy:8080"},
        {"http=plain:80; https=secure:443", "https", "secure:443"},
        {"http=plain:80; https=secure:443", "http", "plain:80"},
        {"HTTPS=secure:443", "https", "secure:443"},
        {"ftp=f:21;socks=s:1080", "https", std::nullopt},
        {"https=http://secure:3128/", "https", "secure:3128"},
        {"", "https", std::nullopt},
        {" ; ", "https", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pick_proxy_from_list(c.list, c.scheme), c.picked) << c.list << " for " << c.scheme;
}

TEST(SystemProxy, BypassList)
{
    const struct {
        std::string host;
        std::string bypass;
        bool bypassed;
    } cases[] = {
        {"localhost", "localhost", true},
        {"LocalHost", "localhost", true},
        {"updates.corvane.example", "*.corvane.example", true},
        {"corvane.example", "*.corvane.example", false},
        {"10.1.2.3", "10.*", true},
        {"110.1.2.3", "10.*", false},
        {"intranet", "<local>", true},
        {"intranet.example", "<local>", false},
        {"b.example", "a.example; b.example", true},
        {"b.example", "a.example, b.example", true},
        {"b.example", "a.example b.example", true},
        {"b.example", "", false},
        {"ab.example", "a*b*.example", true},
        {"ac.example", "a*b*.example", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bypassed_by_system(c.host, c.bypass), c.bypassed) << c.host << " against " << c.bypass;
}

// Which proxy a request gets, the environment and the system settings together.
TEST(SystemProxy, EnvironmentFirstThenTheSystem)
{
    const Url secure = *parse_url("https://updates.corvane.example/api/desktop/version");
    const SystemProxySettings fixed{.proxy = "sys.example:8080", .bypass = "*.internal"};
    const SystemProxySettings pac{.pac_url = "https://wpad.example/p.pac", .proxy = "fallback.example:1"};
    const auto no_script = [] { return std::optional<std::string>(); };
    const auto script = [](std::string answer) { return [answer] { return std::optional<std::string>(answer); }; };

    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        SystemProxySettings settings;
        std::function<std::optional<std::string>()> script_answer;
        std::optional<std::string> proxy;  // "host:port", nullopt for direct
    } cases[] = {
        {"fixed system proxy", {}, fixed, no_script, "sys.example:8080"},
        {"the variable wins", {{"HTTPS_PROXY", "env.example:3128"}}, fixed, no_script, "env.example:3128"},
        {"lower case too", {{"https_proxy", "env.example:3128"}}, fixed, no_script, "env.example:3128"},
        {"NO_PROXY keeps the host direct", {{"NO_PROXY", ".corvane.example"}}, fixed, no_script, std::nullopt},
        {"a variable for the other scheme does not decide", {{"HTTP_PROXY", "env.example:3128"}}, fixed, no_script,
         "sys.example:8080"},
        {"no settings", {}, {}, no_script, std::nullopt},
        {"the PAC script's proxy", {}, pac, script("pac.example:8080;other:1"), "pac.example:8080"},
        {"the PAC script says direct", {}, pac, script(""), std::nullopt},
        {"no script to run: the fixed proxy", {}, pac, no_script, "fallback.example:1"},
        {"the variable wins over the script", {{"HTTPS_PROXY", "env.example:3128"}}, pac, script("pac.example:1"),
         "env.example:3128"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EnvironmentLookup environment = [&](std::string_view name) -> std::optional<std::string> {
            const auto found = c.environment.find(std::string(name));
            return found == c.environment.end() ? std::nullopt : std::optional(found->second);
        };
        const SystemProxyLookup system = [&](std::string_view, const Url& target) {
            return system_proxy(target, c.settings, c.script_answer);
        };
        const std::optional<ProxyServer> chosen = choose_proxy(secure.host, secure, environment, system);
        ASSERT_EQ(chosen.has_value(), c.proxy.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->host + ":" + std::to_string(chosen->port), *c.proxy);
        }
    }

    // A bypassed host goes direct past a fixed proxy.
    const Url internal = *parse_url("https://files.internal/x.exe");
    EXPECT_EQ(system_proxy(internal, fixed, no_script), std::nullopt);
}

}  // namespace
}  // namespace corvane
