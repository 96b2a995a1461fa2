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
    report += value;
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
    // The user information sits in the authority: after "scheme://" (or at the
    // start when the address has no scheme), before the first "/", "?" or "#".
    const size_t scheme_end = proxy.find("://");
    const size_t authority_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    const size_t authority_end = std::min(proxy.find_first_of("/?#", authority_start), proxy.size());
    const size_t at = proxy.substr(0, authority_end).rfind('@');
    if (at == std::string_view::npos || at < authority_start)
        return std::string(proxy);
    return std::string(proxy.substr(0, authority_start)) + std::string(proxy.substr(at + 1));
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
