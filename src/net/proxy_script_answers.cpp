#include "net/proxy_script_answers.h"

#include <chrono>

#include "base/text.h"
#include "log/setup_log.h"
#include "platform/request_failure.h"

namespace corvane {

std::optional<std::string> ProxyScriptAnswers::answer(std::string_view url, const Url& target, const Lookup& lookup)
{
    std::lock_guard lock(mutex_);
    const std::string key = target.scheme + "://" + ascii_lowercase(target.host);
    if (const auto known = answers_.find(key); known != answers_.end())
        return known->second;
    if (no_more_lookups_)
        return std::nullopt;

    const auto started = std::chrono::steady_clock::now();
    platform::ProxyScriptAnswer asked = lookup(url);
    if (!asked.ok()) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        log_message("proxy sys: script lookup gave up after " + platform::seconds_text(waited) +
                    " s: " + asked.message());
    }
    if (!asked.ok() || !asked.value()) {
        no_more_lookups_ = true;
        return std::nullopt;
    }
    return answers_.emplace(key, std::move(*asked.value())).first->second;
}

}  // namespace corvane
