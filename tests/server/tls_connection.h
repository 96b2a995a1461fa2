// One accepted client connection with TLS on top, or plain HTTP when the
// server runs without TLS (the CRL host of the tests). The socket itself
// belongs to the caller; this object owns the TLS state and decides how the
// connection ends: with a close_notify, or cut without one (the default, as a
// crashed or impatient server would).
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <optional>

namespace corvane::test_server {

class TlsConnection {
public:
    // `stop_fd` becomes readable when the server shuts down; every wait ends
    // then. A null `context` speaks plain HTTP on the socket.
    TlsConnection(SSL_CTX* context, int socket_fd, int stop_fd);
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    // The server side of the handshake; false when it fails or the client leaves.
    bool handshake();
    // Up to `size` bytes; 0 when the client closed the connection or it broke.
    std::size_t read(char* buffer, std::size_t size);
    // All of `size` bytes; false when the connection broke.
    bool write_all(const void* data, std::size_t size);
    // Waits `duration`, or with nullopt until the client goes away. False when
    // the client went away or the server is shutting down.
    bool wait(std::optional<std::chrono::nanoseconds> duration);
    // Sends close_notify and our FIN; the caller then closes the socket.
    void close_cleanly();

private:
    SSL* ssl_ = nullptr;
    int socket_fd_;
    int stop_fd_;
};

}  // namespace corvane::test_server
