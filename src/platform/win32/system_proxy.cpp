// The current user's proxy settings through WinHTTP: the Internet settings as
// WinHttpGetIEProxyConfigForCurrentUser reads them, and, for a PAC script or
// auto-detection, WinHttpGetProxyForUrl per host.
#include "platform/system_proxy.h"

#include "platform/win32/win32.h"

#include <winhttp.h>

#include <map>
#include <mutex>

#include "base/contract.h"
#include "base/text.h"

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

// What the PAC script (named, or found by auto-detection) answers for `url`:
// the proxy list, "" for a direct connection, nullopt when no script could be
// found or run.
std::optional<std::string> ask_pac_script(const SystemProxySettings& settings, std::string_view url)
{
    HINTERNET session = WinHttpOpen(widen(USER_AGENT).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return std::nullopt;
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
    const BOOL found = WinHttpGetProxyForUrl(session, widen(url).c_str(), &options, &info);
    WinHttpCloseHandle(session);
    if (!found)
        return std::nullopt;
    const std::string list = take_global_string(info.lpszProxy);
    take_global_string(info.lpszProxyBypass);
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY)
        return std::string();
    return list;
}

}  // namespace

const SystemProxySettings& system_proxy_settings()
{
    static const SystemProxySettings settings = read_settings();
    return settings;
}

std::optional<std::string> proxy_script_answer(std::string_view url, const Url& target)
{
    // A script is asked once per host and scheme: finding and running it can
    // take seconds, and every chunk request would ask again.
    static std::mutex mutex;
    static std::map<std::string, std::optional<std::string>> answers;
    const std::string key = target.scheme + "://" + ascii_lowercase(target.host);
    {
        std::lock_guard lock(mutex);
        if (const auto known = answers.find(key); known != answers.end())
            return known->second;
    }
    const std::optional<std::string> answer = ask_pac_script(system_proxy_settings(), url);
    std::lock_guard lock(mutex);
    answers.emplace(key, answer);
    return answer;
}

}  // namespace corvane::platform
