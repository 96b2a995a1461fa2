/*
 * Fetches the update manifest and turns it into one installer entry or a message for the user. The
 * checks run from the outside in: transport, status, body size, JSON, then the entry's own fields,
 * and the first that fails ends the exchange. fetch_installer_url runs the same path and keeps
 * only the address.
 */
#include "net/manifest.h"

#include "base/text.h"
#include "log/setup_log.h"
#include "net/http_status.h"

namespace corvane {
namespace {

constexpr std::string_view UNEXPECTED_RESPONSE = "The update server returned an unexpected response";

// The whole body, unless it grows past MANIFEST_MAX_BYTES: a server that
// sends without end must not fill the memory in the time limit.
Result<std::string> read_manifest_body(HttpResponse& response)
{
    std::string body;
    for (;;) {
        Result<std::string_view> piece = response.next_piece();
        if (!piece.ok())
            return piece.failure();
        if (piece.value().empty())
            return body;
        // Tested before appending, so `body` never exceeds the limit; a body of exactly
        // MANIFEST_MAX_BYTES still passes.
        if (body.size() + piece.value().size() > MANIFEST_MAX_BYTES)
            return Failure{"the body is larger than " + std::to_string(MANIFEST_MAX_BYTES) + " bytes"};
        body.append(piece.value());
    }
}

}  // namespace

Result<ManifestEntry> fetch_installer_entry(const HttpClient& client, std::string_view endpoint)
{
    // The limit becomes one deadline that the response carries along, so redirects and the body
    // reads below share the same 15 seconds.
    Result<HttpResponse> sent = client.send({std::string(endpoint), {}, MANIFEST_TIME_LIMIT});
    if (!sent.ok())
        return Failure{"Could not reach the update server: " + sent.message()};
    HttpResponse& response = sent.value();
    const std::string status = status_text(response.status());
    // Logged ahead of the status check, so that refused statuses appear in the log too.
    log_message("manifest " + std::string(endpoint) + " -> " + status);
    if (response.status() < 200 || response.status() > 299)
        return Failure{"The update server returned an unexpected status (" + status + ")."};

    const Result<std::string> body = read_manifest_body(response);
    if (!body.ok())
        return Failure{std::string(UNEXPECTED_RESPONSE) + ": " + body.message()};
    const Result<Manifest> manifest = read_manifest(utf8_lossy(body.value()));
    if (!manifest.ok())
        return Failure{std::string(UNEXPECTED_RESPONSE) + ": " + manifest.message()};

    const std::string& url = manifest.value().data.windows.url;
    // A well-formed manifest can still report no success or hold an empty address; there is no
    // reader fault to quote then, so the message ends here.
    if (!manifest.value().success || url.empty())
        return Failure{std::string(UNEXPECTED_RESPONSE) + "."};
    if (!starts_with_ignoring_ascii_case(url, "https://"))
        return Failure{"The update server returned an installer address that is not https (" + url +
                       "). Refusing to download it."};
    return manifest.value().data.windows;
}

Result<std::string> fetch_installer_url(const HttpClient& client, std::string_view endpoint)
{
    Result<ManifestEntry> entry = fetch_installer_entry(client, endpoint);
    if (!entry.ok())
        return entry.failure();
    return std::move(entry.value().url);
}

}  // namespace corvane
