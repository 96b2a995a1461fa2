#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "net/proxy_script_answers.h"
#include "net/system_proxy_rules.h"
#include "test_support.h"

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
        // A proxy this setup cannot speak is shown as what it is.
        {{.proxy = "socks=127.0.0.1:18603"}, "socks://127.0.0.1:18603"},
        {{.proxy = "https=socks://127.0.0.1:18603"}, "socks://127.0.0.1:18603"},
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
        {"ftp=f:21;socks=s:1080", "https", "socks://s:1080"},  // socks serves every scheme not named
        {"socks=s:1080;https=secure:443", "https", "secure:443"},
        {"ftp=f:21", "https", std::nullopt},
        {"https=http://secure:3128/", "https", "secure:3128"},
        {"https=socks://s:1080", "https", "socks://s:1080"},
        {"https=SOCKS5://user:pw@s:1080", "https", "socks5://s:1080"},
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
    const SystemProxySettings socks{.proxy = "socks=127.0.0.1:18603"};
    const auto no_script = [] { return std::optional<std::string>(); };
    const auto script = [](std::string answer) { return [answer] { return std::optional<std::string>(answer); }; };

    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        SystemProxySettings settings;
        std::function<std::optional<std::string>()> script_answer;
        std::optional<std::string> proxy;  // "host:port", nullopt for direct, or the failure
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
        // Never spoken to in HTTP, never passed by.
        {"a socks proxy", {}, socks, no_script,
         "The system proxy 127.0.0.1:18603 uses socks, which this setup does not support"},
        {"a socks address for https", {}, {.proxy = "https=socks://127.0.0.1:18603"}, no_script,
         "The system proxy 127.0.0.1:18603 uses socks, which this setup does not support"},
        {"the PAC script names a socks proxy", {}, pac, script("socks=s.example:1080"),
         "The system proxy s.example:1080 uses socks, which this setup does not support"},
        {"NO_PROXY keeps the host off the socks proxy", {{"NO_PROXY", ".corvane.example"}}, socks, no_script,
         std::nullopt},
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
        const ProxyChoice chosen = choose_proxy(secure.host, secure, environment, system);
        if (!chosen.ok()) {
            EXPECT_EQ(chosen.message(), c.proxy.value_or("direct"));
            continue;
        }
        ASSERT_EQ(chosen.value().has_value(), c.proxy.has_value());
        if (chosen.value()) {
            EXPECT_EQ(chosen.value()->host + ":" + std::to_string(chosen.value()->port), *c.proxy);
        }
    }

    // A bypassed host goes direct past a fixed proxy.
    const Url internal = *parse_url("https://files.internal/x.exe");
    EXPECT_EQ(system_proxy(internal, fixed, no_script).value(), std::nullopt);
}

// A lookup that found no script or failed is not waited for again in the
// run; a failure is logged once.
TEST(SystemProxy, ScriptAnswersOfARun)
{
    testing::ScopedTempDir temp;
    const Url a = *parse_url("https://a.example/x"), b = *parse_url("https://b.example/x");
    const auto answers_to = [](std::vector<platform::ProxyScriptAnswer> replies, std::vector<std::string>& asked) {
        return [replies, &asked](std::string_view url) mutable {
            asked.emplace_back(url);
            platform::ProxyScriptAnswer reply = replies.front();
            replies.erase(replies.begin());
            return reply;
        };
    };
    const std::optional<std::string> none;

    std::vector<std::string> asked;
    ProxyScriptAnswers answers;
    const ProxyScriptAnswers::Lookup times_out = answers_to({std::optional<std::string>("PROXY-LIST"),
                                                            Failure{"timed out"}},
                                                           asked);
    EXPECT_EQ(answers.answer("https://a.example/x", a, times_out), "PROXY-LIST");
    EXPECT_EQ(answers.answer("https://a.example/y", a, times_out), "PROXY-LIST");  // once per host
    EXPECT_EQ(answers.answer("https://b.example/x", b, times_out), none);
    EXPECT_EQ(answers.answer("https://b.example/x", b, times_out), none);
    EXPECT_EQ(answers.answer("https://a.example/x", a, times_out), "PROXY-LIST");  // still known
    EXPECT_EQ(asked, (std::vector<std::string>{"https://a.example/x", "https://b.example/x"}));

    const platform::ProxyScriptAnswer no_script = none;
    const platform::ProxyScriptAnswer unreadable = Failure{"12167 ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT"};
    for (const platform::ProxyScriptAnswer& first : {no_script, unreadable}) {
        asked.clear();
        ProxyScriptAnswers ending;
        const ProxyScriptAnswers::Lookup lookup = answers_to({first}, asked);
        EXPECT_EQ(ending.answer("https://a.example/x", a, lookup), none);
        EXPECT_EQ(ending.answer("https://b.example/x", b, lookup), none);
        EXPECT_EQ(asked.size(), 1u);
    }

    // Finding no script is no failure: only the two failures are logged.
    const std::string log = temp.read_log();
    const std::regex gave_up("\\] proxy sys: script lookup gave up after \\d+(\\.\\d)? s: ([^\\r]*)\\r\\n");
    std::vector<std::string> reasons;
    for (std::sregex_iterator line(log.begin(), log.end(), gave_up); line != std::sregex_iterator(); ++line)
        reasons.push_back((*line)[2]);
    EXPECT_EQ(reasons, (std::vector<std::string>{"timed out", "12167 ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT"}))
        << log;
}

}  // namespace
}  // namespace corvane
