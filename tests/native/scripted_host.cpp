#include "scripted_host.h"

#include <algorithm>

#include "content.h"

namespace corvane::testing {
namespace {

// The body of one answer: the content from `from` on, `length` bytes, cut
// short after `cut_after` of them.
struct ScriptedBody {
    uint64_t from = 0;
    uint64_t length = 0;
    ScriptedAnswer script;
    uint64_t sent = 0;
    std::string piece = {};

    std::optional<std::string_view> next()
    {
        const uint64_t limit = std::min(length, script.cut_after);
        if (sent < limit && script.before_piece)
            script.before_piece(sent);
        piece.resize(std::min<uint64_t>(limit - sent, ScriptedHost::PIECE));
        test_content::fill_content(from + sent, reinterpret_cast<uint8_t*>(piece.data()), piece.size());
        sent += piece.size();
        return std::string_view(piece);
    }
};

std::optional<std::string> find(const HttpHeaders& headers, std::string_view name)
{
    for (const auto& [key, value] : headers) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

}  // namespace

Transport ScriptedHost::transport()
{
    return {
        .send = [this](const HttpRequest& request) { return answer(request); },
        .wait =
            [this](std::chrono::milliseconds pause) {
                std::lock_guard hold(lock_);
                waits_.push_back(pause);
            },
    };
}

std::vector<std::string> ScriptedHost::ranges() const
{
    std::lock_guard hold(lock_);
    return ranges_;
}

std::vector<std::chrono::milliseconds> ScriptedHost::waits() const
{
    std::lock_guard hold(lock_);
    return waits_;
}

Result<HttpResponse> ScriptedHost::answer(const HttpRequest& request)
{
    // "bytes={first}-{last}", as the engine writes it.
    const std::string range = find(request.headers, "range").value_or("");
    const size_t dash = range.find('-');
    const uint64_t first = std::stoull(range.substr(6, dash - 6));
    const uint64_t last = std::min<uint64_t>(std::stoull(range.substr(dash + 1)), total_ - 1);
    ScriptedAnswer scripted;
    {
        std::lock_guard hold(lock_);
        ranges_.push_back(range);
        scripted = script_(first);
    }
    auto body = std::make_shared<ScriptedBody>(ScriptedBody{first, last - first + 1, std::move(scripted)});
    if (body->script.status != 206)
        return HttpResponse(body->script.status, {{"content-length", "0"}},
                            [](platform::Deadline) { return std::optional<std::string_view>(""); });
    HttpHeaders headers = {
        {"content-range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total_)},
        {"content-length", std::to_string(body->length)},
    };
    if (etag_)
        headers.push_back({"etag", *etag_});
    return HttpResponse(206, headers, [body](platform::Deadline) { return body->next(); });
}

}  // namespace corvane::testing
