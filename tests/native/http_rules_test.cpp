// The rules of the HTTP client that need no network: addresses, redirects,
// status texts, proxies.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "base/http_date.h"
#include "base/url.h"
#include "net/http_client.h"
#include "net/http_status.h"
#include "net/proxy.h"
#include "platform/request_failure.h"

namespace corvane {
namespace {

TEST(HttpDate, OnlyTheFixedFormAndRealDates)
{
    const struct {
        std::string_view text;
        std::optional<int64_t> seconds;
    } cases[] = {
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Tue, 29 Feb 2000 23:59:59 GMT", 951868799},
        {"Sat, 31 Dec 2016 23:59:60 GMT", 1483228800},  // a leap second
        {"Thu, 01 Jan 2099 00:00:00 GMT", 4070908800},
        {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
        {"Sun, 29 Feb 2100 00:00:00 GMT", std::nullopt},  // 2100 is no leap year
        {"Fri, 31 Apr 2026 00:00:00 GMT", std::nullopt},
        {"Fri, 00 Apr 2026 00:00:00 GMT", std::nullopt},
        {"Fri, 01 Apr 2026 24:00:00 GMT", std::nullopt},
        {"Fri, 01 Apr 2026 12:60:00 GMT", std::nullopt},
        {"Fri, 01 Apr 2026 12:00:61 GMT", std::nullopt},
        {"Fri, 01 Apr 2026 12:00:00 UTC", std::nullopt},
        {"Fri, 1 Apr 2026 12:00:00 GMT", std::nullopt},
        {"Fri, +1 Apr 2026 12:00:00 GMT", std::nullopt},
        {"Fry, 01 Apr 2026 12:00:00 GMT", std::nullopt},
        {"Fri, 01 Apl 2026 12:00:00 GMT", std::nullopt},
        {"Fri, 01 Apr 2026 12:00:00 GMT ", std::nullopt},
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},  // the obsolete forms
        {"Sun Nov  6 08:49:37 1994", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_http_date(c.text), c.seconds) << c.text;
}

TEST(Url, ParsesWhatARequestNeeds)
{
    using namespace std::string_view_literals;
    const struct {
        std::string_view text;
        std::optional<Url> expected;
    } cases[] = {
        {"https://updates.example/api/desktop/version", Url{"https", "updates.example", 443, "/api/desktop/version"}},
        {"HTTPS://localhost:8443", Url{"https", "localhost", 8443, "/"}},
        {"http://a.example/x?y=1#frag", Url{"http", "a.example", 80, "/x?y=1"}},
        {"https://a.example?q", Url{"https", "a.example", 443, "/?q"}},
        {"https://user:pw@a.example:1/p", Url{"https", "a.example", 1, "/p"}},
        {"https://[::1]:8443/p", Url{"https", "[::1]", 8443, "/p"}},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://a.example:99999/", std::nullopt},
        {"https://a.example:0/", std::nullopt},
        {"ftp://a.example/x", std::nullopt},
        {"a.example/x", std::nullopt},
        {" https://a.example/", std::nullopt},
        // Control characters anywhere: the host logged must be the host connected to.
        {"https://localhost\0.attacker.example/x"sv, std::nullopt},
        {"https://a.example/x\0"sv, std::nullopt},
        {"https://a.example/x\ty", std::nullopt},
        {"https://a.example/x\r\nhost: b.example", std::nullopt},
        {"https://a.example:8443\x1f/", std::nullopt},
        {"https://a.example/x?q=\x7f", std::nullopt},
        {"https://a.example/x#\x01", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Url> url = parse_url(c.text);
        ASSERT_EQ(url.has_value(), c.expected.has_value()) << c.text;
        if (url) {
            EXPECT_EQ(url->scheme, c.expected->scheme) << c.text;
            EXPECT_EQ(url->host, c.expected->host) << c.text;
            EXPECT_EQ(url->port, c.expected->port) << c.text;
            EXPECT_EQ(url->path_and_query, c.expected->path_and_query) << c.text;
        }
    }
}

TEST(Url, ResolvesRedirectLocations)
{
    const std::string base = "https://a.example/dir/file.exe?x=1";
    const std::map<std::string, std::string> cases = {
        {"https://b.example/other", "https://b.example/other"},
        {"HTTP://b.example/", "HTTP://b.example/"},
        {"//c.example/x", "https://c.example/x"},
        {"/root.exe", "https://a.example/root.exe"},
        {"next.exe", "https://a.example/dir/next.exe"},
        {"../up.exe?y=2", "https://a.example/up.exe?y=2"},
        {"./same.exe#frag", "https://a.example/dir/same.exe"},
        {"?hop=2", "https://a.example/dir/file.exe?hop=2"},
    };
    for (const auto& [location, expected] : cases)
        EXPECT_EQ(resolve_url(base, location), expected) << location;
}

TEST(RedirectPolicy, HttpsOnlyAndAtMostNineInARow)
{
    std::vector<std::string> visited = {"https://a.example/"};
    EXPECT_TRUE(https_redirect_policy("https://b.example/", visited).ok());
    EXPECT_TRUE(https_redirect_policy("HTTPS://b.example/", visited).ok());
    for (const char* target : {"http://b.example/", "ftp://b.example/", "b.example/x", "httpsx://b.example/"}) {
        const Status refused = https_redirect_policy(target, visited);
        ASSERT_FALSE(refused.ok()) << target;
        EXPECT_EQ(refused.message(),
                  "refusing to follow a redirect to a non-https address (" + std::string(target) + ")");
    }
    while (visited.size() < 9)
        visited.push_back("https://a.example/hop");
    EXPECT_TRUE(https_redirect_policy("https://b.example/", visited).ok());  // the 9th redirect
    visited.push_back("https://a.example/hop");
    EXPECT_EQ(https_redirect_policy("https://b.example/", visited).message(), "too many redirects");
}

TEST(StatusText, NumberAndStandardReason)
{
    EXPECT_EQ(status_text(200), "200 OK");
    EXPECT_EQ(status_text(206), "206 Partial Content");
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(416), "416 Range Not Satisfiable");
    EXPECT_EQ(status_text(503), "503 Service Unavailable");
    EXPECT_EQ(status_text(299), "299 <unknown status code>");
    EXPECT_EQ(status_text(999), "999 <unknown status code>");
}

TEST(Proxy, ChosenFromTheEnvironment)
{
    const Url secure = *parse_url("https://updates.example/x");
    const Url plain = *parse_url("http://updates.example/x");
    const auto environment = [](std::map<std::string, std::string> values) -> EnvironmentLookup {
        return [values](std::string_view name) -> std::optional<std::string> {
            const auto found = values.find(std::string(name));
            return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
    };

    EXPECT_FALSE(proxy_for(secure, environment({})).has_value());
    EXPECT_FALSE(proxy_for(secure, environment({{"HTTP_PROXY", "proxy:1"}})).has_value());

    const std::optional<ProxyServer> named =
        proxy_for(secure, environment({{"https_proxy", "http://al%40ice:s3cret@proxy.example:3128/"}}));
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->host, "proxy.example");
    EXPECT_EQ(named->port, 3128);
    EXPECT_EQ(named->username, "al@ice");
    EXPECT_EQ(named->password, "s3cret");
    EXPECT_TRUE(named->supported);

    const std::optional<ProxyServer> fallback = proxy_for(plain, environment({{"ALL_PROXY", "proxy.example"}}));
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->port, 80);
    EXPECT_EQ(proxy_for(secure, environment({{"HTTPS_PROXY", "a:1"}, {"ALL_PROXY", "b:2"}}))->host, "a");

    EXPECT_FALSE(proxy_for(secure, environment({{"HTTPS_PROXY", "socks5://proxy:1080"}}))->supported);
    EXPECT_FALSE(proxy_for(secure, environment({{"HTTPS_PROXY", "http://"}}))->supported);
    EXPECT_FALSE(proxy_for(secure, environment({{"HTTPS_PROXY", "a:1"}, {"NO_PROXY", ".example"}})).has_value());
}

TEST(Proxy, ExclusionList)
{
    const struct {
        const char* host;
        const char* no_proxy;
        bool excluded;
    } cases[] = {
        {"updates.example", "*", true},
        {"updates.example", "updates.example", true},
        {"updates.example", "example", true},
        {"updates.example", ".example", true},
        {"UPDATES.example", "updates.EXAMPLE", true},
        {"updates.example", "other.example, updates.example:443", true},
        {"updates.example", "dates.example", false},
        {"updates.example", "updates.example.org", false},
        {"updates.example", "", false},
        {"localhost", "127.0.0.1,localhost", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(excluded_from_proxy(c.host, c.no_proxy), c.excluded) << c.host << " / " << c.no_proxy;
}

TEST(RequestFailure, CauseNamesTheErrorAndTheCertificateProblems)
{
    using namespace platform;
    const struct {
        uint32_t error;
        uint32_t problems;
        const char* expected;
    } cases[] = {
        {12175, CERTIFICATE_UNTRUSTED_ROOT, "12175 ERROR_WINHTTP_SECURE_FAILURE (certificate: untrusted root)"},
        {12175, CERTIFICATE_WRONG_NAME | CERTIFICATE_EXPIRED,
         "12175 ERROR_WINHTTP_SECURE_FAILURE (certificate: wrong name, expired)"},
        {12175, CERTIFICATE_REVOKED | CERTIFICATE_REVOCATION_UNKNOWN | CERTIFICATE_INVALID,
         "12175 ERROR_WINHTTP_SECURE_FAILURE (certificate: revoked, revocation unknown, invalid)"},
        {12157, CERTIFICATE_CHANNEL_ERROR,
         "12157 ERROR_WINHTTP_SECURE_CHANNEL_ERROR (certificate: secure channel error)"},
        {12157, 0, "12157 ERROR_WINHTTP_SECURE_CHANNEL_ERROR"},
        {12029, 0, "12029 ERROR_WINHTTP_CANNOT_CONNECT"},
        {12002, 0, "12002 ERROR_WINHTTP_TIMEOUT"},
        {10060, 0, "10060 WSAETIMEDOUT"},
        {12007, 0, "12007 ERROR_WINHTTP_NAME_NOT_RESOLVED"},
        // Bits nobody defined are not problems to name.
        {12045, 0x40 | CERTIFICATE_UNTRUSTED_ROOT,
         "12045 ERROR_WINHTTP_SECURE_INVALID_CA (certificate: untrusted root)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_request_failure(c.error, c.problems), c.expected) << c.error;
    // An error we have no name for is told in the system's words.
    EXPECT_TRUE(describe_request_failure(2, 0).starts_with("2 ")) << describe_request_failure(2, 0);
}

TEST(RequestFailure, ANotedCauseIsTakenOnceAndOnlyOnItsOwnThread)
{
    platform::note_request_failure("12029 ERROR_WINHTTP_CANNOT_CONNECT");
    std::optional<std::string> elsewhere = "unset";
    std::thread([&] { elsewhere = platform::take_request_failure(); }).join();
    EXPECT_EQ(elsewhere, std::nullopt);
    EXPECT_EQ(platform::take_request_failure(), "12029 ERROR_WINHTTP_CANNOT_CONNECT");
    EXPECT_EQ(platform::take_request_failure(), std::nullopt);
}

}  // namespace
}  // namespace corvane
