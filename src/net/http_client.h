// The HTTPS client every request of the program goes through: the manifest
// request, the range probe, the single stream and the chunk requests. Each
// request carries the user agent and "accept: */*"; redirects are followed
// by the program itself, to https addresses only and at most 9 in a row.
//
// Failures read as the client's one-line descriptions: "error sending
// request for url (…)", "error following redirect for url (…)", "error
// decoding response body", "builder error".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/url.h"
#include "net/proxy_script_answers.h"
#include "net/system_proxy_rules.h"
#include "platform/http_transport.h"

namespace corvane {

inline constexpr int MAX_REDIRECTS = 9;

struct HttpRequest {
    std::string url;     // absolute
    HttpHeaders headers;  // besides user-agent and accept
    // From sending until the body has been read; none when absent.
    std::optional<std::chrono::milliseconds> time_limit;
};

class HttpResponse {
public:
    // The body's next bytes in arrival order, in a buffer the reader keeps
    // until its next call (empty at the end of the body); nullopt when
    // reading failed. Given the request's deadline.
    using BodyReader = std::function<std::optional<std::string_view>(platform::Deadline)>;

    // An answer whose head has arrived, with the deadline its request's
    // time limit set. The client makes them; the tests of the download
    // engine make scripted ones.
    HttpResponse(uint16_t status, HttpHeaders headers, BodyReader body, platform::Deadline deadline = std::nullopt,
                 std::optional<std::chrono::milliseconds> time_limit = std::nullopt);
    // One reader of the body: moved, never copied.
    HttpResponse(HttpResponse&&) = default;
    HttpResponse& operator=(HttpResponse&&) = default;
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    uint16_t status() const { return status_; }
    // The first header of that name (names compare without regard to case).
    std::optional<std::string> header(std::string_view name) const;
    // The body's exact length when the response head states it.
    std::optional<uint64_t> content_length() const;

    // The next piece of the body in arrival order; an empty piece marks the
    // end of the body. The piece stays valid until the next call. Every byte
    // that arrived is handed out before a failure is: a read given up at a
    // time limit, or a connection lost, fails only at the call after the
    // bytes it had received, so a caller that writes each piece keeps them.
    // A failure's cause goes to the log as "request failed: {cause}".
    Result<std::string_view> next_piece();
    // The whole body.
    Result<std::string> read_all();

private:
    uint16_t status_ = 0;
    HttpHeaders headers_;
    BodyReader body_;
    platform::Deadline deadline_;
    std::optional<std::chrono::milliseconds> time_limit_;  // the one that set the deadline
    uint64_t received_ = 0;
    bool finished_ = false;
};

// A configured client; copies share one session (cheap to copy, safe to use
// from several threads at once).
class HttpClient {
public:
    // Fails with "builder error" when the platform's HTTP machinery refuses
    // the configuration.
    static Result<HttpClient> build(const HttpSettings& settings = {});

    // Sends a GET and waits for the response head, following redirects.
    Result<HttpResponse> send(const HttpRequest& request) const;

private:
    ProxyChoice system_proxy_for(std::string_view url, const Url& target, const platform::Deadline& deadline) const;

    HttpSettings settings_;
    std::shared_ptr<platform::HttpSession> session_;
    // The run's PAC script answers: a client serves one run, its copies share them.
    std::shared_ptr<ProxyScriptAnswers> script_answers_ = std::make_shared<ProxyScriptAnswers>();
};

// The client of a run or a benchmark: "Could not initialise the network
// client: {error}" when it cannot be built.
Result<HttpClient> build_http_client(const HttpSettings& settings = {});

// Whether a redirect to `target` may be followed, given the addresses already
// visited in this chain (the first request's included).
Status https_redirect_policy(std::string_view target, const std::vector<std::string>& visited);

}  // namespace corvane
