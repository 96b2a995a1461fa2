// Talking to the test update server from a test, through the program's own
// HTTP client: its control requests, and what it recorded.
#pragma once

#include <stdexcept>
#include <string>

#include "net/http_client.h"
#include "test_server.h"

namespace corvane::test_server {

// The client settings that trust the server: natively its CA file; under
// Wine the prefix's root store already holds the CA.
inline HttpSettings trusting_settings(const TestServer& server)
{
    HttpSettings settings;
#ifndef _WIN32
    settings.ca_file = server.ca_file;
#else
    (void)server;
#endif
    return settings;
}

// GET of `path` on the server; the body. Throws when the server is not
// there or refuses the request, so a mistyped rule fails the test.
inline std::string control(const TestServer& server, const std::string& path)
{
    const Result<HttpClient> client = HttpClient::build(trusting_settings(server));
    if (!client.ok())
        throw std::runtime_error("no HTTP client: " + client.message());
    Result<HttpResponse> response = client.value().send({server.url(path), {}, std::nullopt});
    if (!response.ok())
        throw std::runtime_error("control request failed: " + response.message());
    Result<std::string> body = response.value().read_all();
    if (response.value().status() != 200 || !body.ok())
        throw std::runtime_error("control request " + path + " refused: " + (body.ok() ? body.value() : ""));
    return body.value();
}

inline void reset(const TestServer& server)
{
    control(server, "/_control/reset");
}

inline void add_rule(const TestServer& server, const std::string& fields)
{
    control(server, "/_control/rule?" + fields);
}

// `text` as a query value: every byte but letters, digits and "-._~" as %XX.
inline std::string percent_encoded(const std::string& text)
{
    constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~')
            out += c;
        else
            out += {'%', HEX[byte >> 4], HEX[byte & 0xF]};
    }
    return out;
}

// The version endpoint answers 200 with `body`.
inline void set_manifest_body(const TestServer& server, const std::string& body)
{
    control(server, "/_control/manifest?body=" + percent_encoded(body));
}

inline std::string recorded_requests(const TestServer& server)
{
    return control(server, "/_control/requests");
}

}  // namespace corvane::test_server
