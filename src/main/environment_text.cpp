// The text of the environment entry, built from facts already read.
#include <algorithm>

#include "base/text.h"
#include "main/environment_report.h"

namespace corvane {
namespace {

constexpr uint32_t FIRST_WINDOWS_11_BUILD = 22000;

// "\r\n  {label padded to 9} = {value}"
void append_item(std::string& report, std::string_view label, std::string_view value)
{
    report += "\r\n  ";
    report += label;
    report.append(label.size() < 9 ? 9 - label.size() : 0, ' ');
    report += " = ";
    report += escape_control_characters(value);
}

std::string or_unset(const std::optional<std::string>& value)
{
    return value ? *value : "<unset>";
}

std::string dwm_text(const std::optional<bool>& composition)
{
    if (!composition)
        return "<unavailable>";
    return *composition ? "composition on" : "composition OFF — transparent/undecorated windows unsupported";
}

constexpr std::string_view NOT_SHOWN = "<set, not shown>";

bool is_ascii_alphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Where the authority begins: after "{scheme}://", or at the start of an
// address without a scheme. nullopt when what precedes "://" is no scheme.
std::optional<size_t> proxy_authority_start(std::string_view proxy)
{
    const size_t scheme_end = proxy.find("://");
    if (scheme_end == std::string_view::npos)
        return 0;
    const std::string_view scheme = proxy.substr(0, scheme_end);
    if (scheme.empty() || !std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.';
        }))
        return std::nullopt;
    return scheme_end + 3;
}

// A host name or address with an optional port: letters, digits, ".", "-",
// "_", ":" and the brackets of an IPv6 address, nothing else.
bool is_plain_host_and_port(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return is_ascii_alphanumeric(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
    });
}

}  // namespace

std::string windows_version_text(const WindowsVersionValues& values)
{
    const std::optional<uint32_t> build = parse_unsigned_decimal<uint32_t>(values.current_build);
    const std::string product = (build && *build >= FIRST_WINDOWS_11_BUILD)
                                    ? replace_all(values.product_name, "Windows 10", "Windows 11")
                                    : values.product_name;
    return product + " " + values.display_version + " (build " + values.current_build + "." +
           std::to_string(values.ubr) + ")";
}

std::string redact_proxy_credentials(std::string_view proxy)
{
    if (proxy.empty())
        return {};
    // A password may hold a raw "/", "?" or "#", so the authority cannot be
    // told from a path by parsing: everything between the scheme and the
    // last "@" goes, wherever that "@" is.
    const std::optional<size_t> authority_start = proxy_authority_start(proxy);
    if (!authority_start)
        return std::string(NOT_SHOWN);
    const size_t at = proxy.rfind('@');
    const size_t host_start = (at == std::string_view::npos || at < *authority_start) ? *authority_start : at + 1;
    const std::string_view rest = proxy.substr(host_start);
    if (!is_plain_host_and_port(rest.substr(0, rest.find_first_of("/?#"))))
        return std::string(NOT_SHOWN);
    return std::string(proxy.substr(0, *authority_start)) + std::string(rest);
}

std::string format_environment_report(const EnvironmentFacts& facts)
{
    std::string report = "environment:";
    append_item(report, "exe", facts.exe);
    append_item(report, "windows", facts.windows ? windows_version_text(*facts.windows) : "<registry unavailable>");
    append_item(report, "arch", or_unset(facts.arch) + " (native " + facts.native_arch.value_or("same") + ")");
    append_item(report, "session", facts.remote_session ? "remote desktop" : "local");
    append_item(report, "dwm", dwm_text(facts.composition));
    append_item(report, "temp", facts.temp);
    const auto proxy = [](const std::optional<std::string>& value) {
        return value ? redact_proxy_credentials(*value) : std::string("<unset>");
    };
    append_item(report, "proxy env",
                "HTTPS_PROXY=" + proxy(facts.https_proxy) + " HTTP_PROXY=" + proxy(facts.http_proxy));
    append_item(report, "proxy sys", facts.system_proxy);
    return report;
}

}  // namespace corvane
