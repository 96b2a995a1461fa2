// The PAC script's answers during one run. A script is asked once per host
// and scheme: finding and running it can take seconds, and every chunk
// request would ask again. A lookup that fails, or runs into its time limit,
// is not asked again in the run: every later request goes by the fixed
// settings at once instead of waiting once more.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"

namespace corvane {

class ProxyScriptAnswers {
public:
    // One lookup for `url`: a proxy list, "" for direct, or a failure with its reason.
    using Lookup = std::function<Result<std::string>(std::string_view url)>;

    // The script's answer for `url` (parsed as `target`): a proxy list, ""
    // for direct; nullopt for a host not yet answered once a lookup failed
    // in this run. The failed lookup logs "proxy sys: script lookup gave up
    // after {s} s: {reason}", once. One lookup at a time: requests that need
    // one wait for it.
    std::optional<std::string> answer(std::string_view url, const Url& target, const Lookup& lookup);

private:
    std::mutex mutex_;
    std::map<std::string, std::string> answers_;  // by scheme and host
    bool gave_up_ = false;
};

}  // namespace corvane
