// One HTTP/1.1 GET over the platform's HTTP stack (WinHTTP on Windows,
// libcurl natively): no redirect following, no retries. The client in
// src/pipeline/http_client.cpp builds everything else on top.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "base/url.h"
#include "pipeline/http_client.h"
#include "pipeline/proxy.h"

namespace corvane::platform {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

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

// Sends the request (with user-agent and accept added), directly or through
// `proxy`, and waits for the response head: connect limit, read limit and the
// deadline apply, and the head must arrive whole within them however slowly
// it comes. nullopt when no head arrived (connection, TLS, proxy, time limit).
std::optional<SentRequest> send_request(HttpSession& session, const std::string& url, const Url& parsed,
                                        const HttpHeaders& headers, const std::optional<ProxyServer>& proxy,
                                        Deadline deadline);

// The next bytes of the body, as many as have arrived, in a buffer the
// exchange owns until the next call (empty at the end of the body), or
// nullopt when reading failed (connection lost, no byte within the read
// limit, deadline, malformed transfer).
std::optional<std::string_view> read_body(HttpExchange& exchange, Deadline deadline);

}  // namespace corvane::platform
