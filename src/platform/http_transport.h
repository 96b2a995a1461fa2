// One HTTP/1.1 GET over the platform's HTTP stack (WinHTTP on Windows,
// libcurl natively): no redirect following, no retries. The client in
// src/net/http_client.cpp builds everything else on top.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{15000};
inline constexpr std::chrono::milliseconds READ_TIMEOUT{30000};

struct HttpSettings {
    std::chrono::milliseconds connect_timeout = CONNECT_TIMEOUT;
    // Waiting for the response head, and each wait for more body data.
    std::chrono::milliseconds read_timeout = READ_TIMEOUT;
    // Native builds only, for tests: trust this CA file instead of the
    // system's roots. The product trusts the system's roots and nothing else.
    std::string ca_file;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A plain http proxy the request goes through.
struct ProxyServer {
    std::string host;
    uint16_t port = 0;
    std::string username;  // percent-decoded; empty when the address has none
    std::string password;
    bool supported = true;  // only plain http proxies can carry our requests
};

namespace platform {
struct HttpExchange;
struct HttpExchangeCloser {
    void operator()(HttpExchange* exchange) const;
};
struct HttpSession;
}  // namespace platform

}  // namespace corvane

namespace corvane::platform {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The time left for the next wait: `limit`, or less when the deadline is
// nearer; nullopt once the deadline has passed.
inline std::optional<std::chrono::milliseconds> wait_limit(Deadline deadline, std::chrono::milliseconds limit)
{
    if (!deadline)
        return limit;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return std::nullopt;
    return std::min(left, limit);
}

// nullptr when the HTTP stack cannot be set up with these settings.
std::shared_ptr<HttpSession> open_http_session(const HttpSettings& settings);

struct ResponseHead {
    uint16_t status = 0;
    HttpHeaders headers;
};

struct SentRequest {
    std::unique_ptr<HttpExchange, HttpExchangeCloser> exchange;
    ResponseHead head;
};

// Sends the request for the absolute http or https address `url` (with
// user-agent and accept added), directly or through `proxy`, and waits for the response head: connect limit, read limit and the
// deadline apply, and the head must arrive whole within them however slowly
// it comes. nullopt when no head arrived (connection, TLS, proxy, time limit).
std::optional<SentRequest> send_request(HttpSession& session, const std::string& url, const HttpHeaders& headers,
                                        const std::optional<ProxyServer>& proxy, Deadline deadline);

// The next bytes of the body, as many as have arrived, in a buffer the
// exchange owns until the next call (empty at the end of the body), or
// nullopt when reading failed (connection lost, no byte within the read
// limit, deadline, malformed transfer), with the cause noted
// (note_request_failure). Bytes received before a failure are returned
// first; the failure comes at the next call.
std::optional<std::string_view> read_body(HttpExchange& exchange, Deadline deadline);

}  // namespace corvane::platform
