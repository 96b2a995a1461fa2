#include "platform/system_proxy.h"

namespace corvane::platform {

const SystemProxySettings& system_proxy_settings()
{
    static const SystemProxySettings none;
    return none;
}

ProxyScriptAnswer ask_proxy_script(std::string_view, const SystemProxySettings&, const HttpSettings&,
                                   std::chrono::steady_clock::time_point)
{
    return std::optional<std::string>();  // natively there are no system proxy settings
}

}  // namespace corvane::platform
