// The PAC script's answers during one run. A script is asked once per host
// and scheme: finding and running it can take seconds, and every chunk
// request would ask again. Once a lookup finds no script, fails, or runs
// into its time limit, no other is made in the run: every later request
// goes by the fixed settings at once instead of waiting once more.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/url.h"
#include "platform/system_proxy.h"

namespace corvane {

class ProxyScriptAnswers {
public:
    // One lookup for `url`: a proxy list, "" for direct, nullopt when no
    // script was found, or a failure with its reason.
    using Lookup = std::function<platform::ProxyScriptAnswer(std::string_view url)>;

    // The script's answer for `url` (parsed as `target`): a proxy list, ""
    // for direct; nullopt for a host not yet answered once a lookup found
    // no script or failed in this run. A failed lookup logs "proxy sys:
    // script lookup gave up after {s} s: {reason}", once. One lookup at a
    // time: requests that need one wait for it.
    std::optional<std::string> answer(std::string_view url, const Url& target, const Lookup& lookup);

private:
    std::mutex mutex_;
    std::map<std::string, std::string> answers_;  // by scheme and host
    bool no_more_lookups_ = false;
};

}  // namespace corvane
