#include "platform/system_proxy.h"

namespace corvane::platform {

const SystemProxySettings& system_proxy_settings()
{
    static const SystemProxySettings none;
    return none;
}

std::optional<std::string> proxy_script_answer(std::string_view, const Url&)
{
    return std::nullopt;
}

}  // namespace corvane::platform
