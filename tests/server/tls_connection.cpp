/*
 * Carries one connection's bytes either through OpenSSL or straight over the socket, chosen once
 * in the constructor: a null ssl_ means plain mode, and the I/O methods branch on it. With TLS,
 * handshake() has to succeed before read() and write_all() carry data. wait() touches neither
 * mode's data; it only polls the socket and the stop descriptor. The destructor frees the TLS
 * state and leaves both descriptors open.
 */
#include "tls_connection.h"

#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace corvane::test_server {

TlsConnection::TlsConnection(SSL_CTX* context, int socket_fd, int stop_fd)
    : ssl_(context ? SSL_new(context) : nullptr), socket_fd_(socket_fd), stop_fd_(stop_fd)
{
    // The destructor does not run when a constructor throws, so ssl_ is freed here; SSL_free
    // accepts null.
    if (context && (!ssl_ || SSL_set_fd(ssl_, socket_fd) != 1)) {
        SSL_free(ssl_);
        throw std::runtime_error("cannot create the TLS state of a connection");
    }
}

TlsConnection::~TlsConnection()
{
    // No SSL_shutdown here: without close_clean() the client sees the
    // connection cut with no close_notify.
    SSL_free(ssl_);
}

bool TlsConnection::handshake()
{
    if (!ssl_)
        return true;
    ERR_clear_error();
    return SSL_accept(ssl_) == 1;
}

std::size_t TlsConnection::read(char* buffer, std::size_t size)
{
    if (!ssl_) {
        const ssize_t got = ::recv(socket_fd_, buffer, size, 0);
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    ERR_clear_error();
    std::size_t got = 0;
    return SSL_read_ex(ssl_, buffer, size, &got) == 1 ? got : 0;
}

bool TlsConnection::write_all(const void* data, std::size_t size)
{
    if (!ssl_) {
        // send may take only part: if 4 of 10 bytes go out, next moves on 4 and size drops to 6.
        for (const char* next = static_cast<const char*>(data); size > 0;) {
            const ssize_t sent = ::send(socket_fd_, next, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            next += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }
    // Partial writes are off (the default): SSL_write_ex sends everything or fails.
    ERR_clear_error();
    std::size_t written = 0;
    return size == 0 || SSL_write_ex(ssl_, data, size, &written) == 1;
}

bool TlsConnection::wait(std::optional<std::chrono::nanoseconds> duration)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + duration.value_or(Clock::duration::zero());
    // POLLRDHUP rather than POLLIN: a client that already sent its next
    // request is still there, one that shut its side down is gone.
    pollfd fds[2] = {{socket_fd_, POLLRDHUP, 0}, {stop_fd_, POLLIN, 0}};
    while (true) {
        timespec timeout{};
        const timespec* timeout_ptr = nullptr;
        if (duration) {
            // Worked out anew each round, so an interrupted poll does not lengthen the wait. A
            // zero duration returns true without polling.
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now());
            if (left.count() <= 0)
                return true;
            timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
            timeout_ptr = &timeout;
        }
        const int ready = ppoll(fds, 2, timeout_ptr, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means the timeout ran out, and the next round confirms it against the clock. A poll
        // error counts as false too.
        if (ready != 0)
            return false;
    }
}

void TlsConnection::close_cleanly()
{
    // Called once, so it sends our close_notify without waiting for the client's.
    if (ssl_) {
        ERR_clear_error();
        SSL_shutdown(ssl_);
    }
    ::shutdown(socket_fd_, SHUT_WR);
}

}  // namespace corvane::test_server
