#include "net/http_client.h"

#include "base/text.h"
#include "log/setup_log.h"
#include "net/system_proxy_rules.h"
#include "platform/http_transport.h"
#include "platform/request_failure.h"
#include "platform/system.h"
#include "platform/system_proxy.h"

namespace corvane {
namespace {

constexpr std::string_view BUILDER_ERROR = "builder error";
constexpr std::string_view BODY_ERROR = "error decoding response body";

std::string sending_error(std::string_view url)
{
    return "error sending request for url (" + std::string(url) + ")";
}

std::string redirect_error(std::string_view url)
{
    return "error following redirect for url (" + std::string(url) + ")";
}

bool is_redirect(uint16_t status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name)
{
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_ascii_case(key, name))
            return value;
    }
    return std::nullopt;
}

bool past(const platform::Deadline& deadline)
{
    return deadline && std::chrono::steady_clock::now() >= *deadline;
}

// The log says why a request failed: the user-facing text does not, and
// without it a slow server cannot be told from a refused certificate. A
// request that ran out of its own time limit is named with that limit,
// whatever the transport noted.
void log_request_failure(const std::optional<std::chrono::milliseconds>& time_limit, bool past_limit,
                         std::string_view waiting_for)
{
    std::optional<std::string> cause = platform::take_request_failure();
    if (past_limit)
        cause = platform::timed_out_cause(*time_limit, waiting_for);
    if (cause)
        log_message("request failed: " + *cause);
}

}  // namespace

Status https_redirect_policy(std::string_view target, const std::vector<std::string>& visited)
{
    if (url_scheme(target) != "https")
        return Failure{"refusing to follow a redirect to a non-https address (" + std::string(target) + ")"};
    if (visited.size() >= MAX_REDIRECTS + 1)
        return Failure{"too many redirects"};
    return {};
}

HttpResponse::HttpResponse(uint16_t status, HttpHeaders headers, BodyReader body, platform::Deadline deadline,
                           std::optional<std::chrono::milliseconds> time_limit)
    : status_(status), headers_(std::move(headers)), body_(std::move(body)), deadline_(deadline),
      time_limit_(time_limit)
{
}

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    return find_header(headers_, name);
}

std::optional<uint64_t> HttpResponse::content_length() const
{
    // A chunked body states no length, whatever else the head says.
    if (const std::optional<std::string> coding = header("transfer-encoding"); coding && !coding->empty())
        return std::nullopt;
    const std::optional<std::string> length = header("content-length");
    return length ? parse_unsigned_decimal<uint64_t>(*length) : std::nullopt;
}

Result<std::string_view> HttpResponse::next_piece()
{
    if (finished_)
        return std::string_view();
    // The deadline is looked at before reading, so that every piece read is handed out.
    const bool past_limit = past(deadline_);
    const std::optional<std::string_view> piece =
        past_limit ? std::nullopt : body_(deadline_);
    if (!piece) {
        log_request_failure(time_limit_, past_limit || past(deadline_), "the body");
        return Failure{std::string(BODY_ERROR)};
    }
    received_ += piece->size();
    if (piece->empty()) {
        finished_ = true;
        // Some stacks end a body cut short by the server as if it were complete.
        const std::optional<uint64_t> expected = content_length();
        if (expected && received_ != *expected)
            return Failure{std::string(BODY_ERROR)};
    }
    return *piece;
}

Result<std::string> HttpResponse::read_all()
{
    std::string body;
    for (;;) {
        Result<std::string_view> piece = next_piece();
        if (!piece.ok())
            return piece.failure();
        if (piece.value().empty())
            return body;
        body.append(piece.value());
    }
}

Result<HttpClient> HttpClient::build(const HttpSettings& settings)
{
    HttpClient client;
    client.settings_ = settings;
    client.session_ = platform::open_http_session(settings);
    if (!client.session_)
        return Failure{std::string(BUILDER_ERROR)};
    return client;
}

// The current user's system proxy settings decide where no proxy variable
// does. A PAC script's lookup gets the connect and read limits together,
// and no more than the request has left.
ProxyChoice HttpClient::system_proxy_for(std::string_view url, const Url& target,
                                         const platform::Deadline& deadline) const
{
    const SystemProxySettings& settings = platform::system_proxy_settings();
    const auto ask_script = [&](std::string_view script_url) {
        auto due = std::chrono::steady_clock::now() + settings_.connect_timeout + settings_.read_timeout;
        if (deadline)
            due = std::min(due, *deadline);
        return platform::ask_proxy_script(script_url, settings, settings_, due);
    };
    return system_proxy(target, settings, [&] { return script_answers_->answer(url, target, ask_script); });
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const
{
    platform::Deadline deadline;
    if (request.time_limit)
        deadline = std::chrono::steady_clock::now() + *request.time_limit;

    std::vector<std::string> visited = {request.url};
    for (;;) {
        const std::string& url = visited.back();
        const std::optional<Url> parsed = parse_url(url);
        if (!parsed)
            return Failure{sending_error(url)};
        const ProxyChoice proxy =
            choose_proxy(url, *parsed, platform::environment_variable,
                         [&](std::string_view for_url, const Url& target) {
                             return system_proxy_for(for_url, target, deadline);
                         });
        if (!proxy.ok())
            return proxy.failure();
        // A proxy setting we cannot use fails the request rather than being bypassed.
        if (proxy.value() && !proxy.value()->supported)
            return Failure{sending_error(url)};
        std::optional<platform::SentRequest> sent =
            platform::send_request(*session_, url, request.headers, proxy.value(), deadline);
        if (!sent || past(deadline)) {
            log_request_failure(request.time_limit, past(deadline), "the response head");
            return Failure{sending_error(url)};
        }

        const std::optional<std::string> location = find_header(sent->head.headers, "location");
        if (is_redirect(sent->head.status) && location) {
            const std::string target = resolve_url(url, *location);
            if (!https_redirect_policy(target, visited).ok())
                return Failure{redirect_error(url)};
            visited.push_back(target);
            continue;  // the redirect's own body is dropped unread
        }

        // Shared, because a reader is copyable; the exchange closes with its last owner.
        std::shared_ptr<platform::HttpExchange> exchange(sent->exchange.release(), platform::HttpExchangeCloser{});
        HttpResponse::BodyReader body = [exchange](platform::Deadline until) {
            return platform::read_body(*exchange, until);
        };
        return HttpResponse(sent->head.status, std::move(sent->head.headers), std::move(body), deadline,
                            request.time_limit);
    }
}

namespace {

// Tests only: CORVANE_TEST_CONNECT_LIMIT_MS and CORVANE_TEST_READ_LIMIT_MS
// shorten the limits, so that a test of a time-out under Wine waits
// seconds instead of half a minute.
HttpSettings with_test_limits(HttpSettings settings)
{
#ifdef CORVANE_TEST_HOOKS
    settings.connect_timeout =
        platform::environment_milliseconds("CORVANE_TEST_CONNECT_LIMIT_MS").value_or(settings.connect_timeout);
    settings.read_timeout =
        platform::environment_milliseconds("CORVANE_TEST_READ_LIMIT_MS").value_or(settings.read_timeout);
#endif
    return settings;
}

}  // namespace

Result<HttpClient> build_http_client(const HttpSettings& settings)
{
    Result<HttpClient> client = HttpClient::build(with_test_limits(settings));
    if (!client.ok())
        return Failure{"Could not initialise the network client: " + client.message()};
    return client;
}

}  // namespace corvane
