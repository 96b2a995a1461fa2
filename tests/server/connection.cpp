#include "connection.h"

#include <string>

#include "tls_connection.h"

namespace corvane::test_server {

namespace {

// Heads longer than this are not requests any client of ours sends.
constexpr std::size_t MAX_HEAD = 64 * 1024;

// Reads until `pending` holds a whole head, then takes the head out of it;
// bytes after the head stay for the next request. Nullopt when the client
// closes or sends no sensible head.
std::optional<std::string> read_head(TlsConnection& connection, std::string& pending)
{
    char buffer[16 * 1024];
    while (true) {
        const std::size_t end = pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string head = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            return head;
        }
        if (pending.size() > MAX_HEAD)
            return std::nullopt;
        const std::size_t got = connection.read(buffer, sizeof buffer);
        if (got == 0)
            return std::nullopt;
        pending.append(buffer, got);
    }
}

// Drops a request body (our clients send none, but a request with one must
// not be taken for the next head); false when the connection ends first.
bool skip_body(TlsConnection& connection, std::string& pending, std::uint64_t length)
{
    char buffer[16 * 1024];
    while (pending.size() < length) {
        length -= pending.size();
        pending.clear();
        const std::size_t got = connection.read(buffer, sizeof buffer);
        if (got == 0)
            return false;
        pending.append(buffer, got);
    }
    pending.erase(0, length);
    return true;
}

}  // namespace

void serve_connection(SSL_CTX* tls, int socket_fd, int stop_fd, Site& site)
{
    TlsConnection connection(tls, socket_fd, stop_fd);
    if (!connection.handshake())
        return;
    std::string pending;
    Pacer pacer(site.rate);
    bool counted = false;  // among the connections a client opened for its requests
    while (true) {
        std::optional<std::string> head = read_head(connection, pending);
        if (!head)
            return;
        const std::optional<Request> request = parse_request(std::move(*head));
        if (!request) {
            static constexpr char BAD_REQUEST[] =
                "HTTP/1.1 400 Bad Request\r\ncontent-length: 0\r\nconnection: close\r\n\r\n";
            connection.write_all(BAD_REQUEST, sizeof BAD_REQUEST - 1);
            connection.close_cleanly();
            return;
        }
        if (!skip_body(connection, pending, request->body_length()))
            return;
        if (!counted && !request->path.starts_with("/_control/")) {
            site.control.count_connection();
            counted = true;
        }
        switch (answer_request(*request, connection, site, pacer)) {
        case Ending::KeepOpen:
            break;
        case Ending::CloseCleanly:
            connection.close_cleanly();
            return;
        case Ending::Cut:
            return;
        }
    }
}

}  // namespace corvane::test_server
