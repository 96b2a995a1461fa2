// The current user's proxy settings through WinHTTP: the Internet settings as
// WinHttpGetIEProxyConfigForCurrentUser reads them, and, for a PAC script or
// auto-detection, WinHttpGetProxyForUrl.
#include "platform/system_proxy.h"

#include "platform/win32/win32.h"

#include <winhttp.h>

#include <future>
#include <memory>
#include <thread>

#include "base/contract.h"
#include "platform/request_failure.h"

namespace corvane::platform {
namespace {

// Takes a string WinHTTP allocated with GlobalAlloc, and frees it.
std::string take_global_string(LPWSTR text)
{
    if (!text)
        return {};
    std::string value = narrow(text);
    GlobalFree(text);
    return value;
}

SystemProxySettings read_settings()
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return {};
    SystemProxySettings settings;
    settings.auto_detect = config.fAutoDetect != FALSE;
    settings.pac_url = take_global_string(config.lpszAutoConfigUrl);
    settings.proxy = take_global_string(config.lpszProxy);
    settings.bypass = take_global_string(config.lpszProxyBypass);
    return settings;
}

// What the PAC script (named, or found by auto-detection) answers for `url`
// (see ask_proxy_script), without a limit of its own.
ProxyScriptAnswer run_proxy_script(const std::string& url, const SystemProxySettings& settings,
                                   const HttpSettings& limits)
{
    HINTERNET session = WinHttpOpen(widen(USER_AGENT).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return Failure{describe_request_failure(GetLastError(), 0)};
    const int connect = timeout_milliseconds(limits.connect_timeout);
    const int read = timeout_milliseconds(limits.read_timeout);
    const std::wstring pac_url = widen(settings.pac_url);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (!settings.pac_url.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = pac_url.c_str();
    }
    if (settings.auto_detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const BOOL found = WinHttpSetTimeouts(session, connect, connect, read, read) &&
                       WinHttpGetProxyForUrl(session, widen(url).c_str(), &options, &info);
    const DWORD error = GetLastError();
    WinHttpCloseHandle(session);
    if (!found && error == ERROR_WINHTTP_AUTODETECTION_FAILED)
        return std::optional<std::string>();
    if (!found)
        return Failure{describe_request_failure(error, 0)};
    const std::string list = take_global_string(info.lpszProxy);
    take_global_string(info.lpszProxyBypass);
    return std::optional(info.dwAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY ? std::string() : list);
}

}  // namespace

const SystemProxySettings& system_proxy_settings()
{
    static const SystemProxySettings settings = read_settings();
    return settings;
}

ProxyScriptAnswer ask_proxy_script(std::string_view url, const SystemProxySettings& settings,
                                   const HttpSettings& limits, std::chrono::steady_clock::time_point due)
{
    // WinHTTP restarts its time-outs at every byte of the script, and Wine
    // runs the script in this process, however long it loops: only giving
    // up the wait bounds the lookup. The thread keeps what it uses.
    auto answer = std::make_shared<std::promise<ProxyScriptAnswer>>();
    std::future<ProxyScriptAnswer> answered = answer->get_future();
    std::thread([answer, url = std::string(url), settings, limits] {
        answer->set_value(run_proxy_script(url, settings, limits));
    }).detach();
    if (answered.wait_until(due) != std::future_status::ready)
        return Failure{std::string(SCRIPT_LOOKUP_TIMED_OUT)};
    return answered.get();
}

}  // namespace corvane::platform
