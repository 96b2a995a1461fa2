/*
 * Opens TCP sockets on the loopback address and sends whole buffers through them; socket errors
 * come back as false or an invalid UniqueFd.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>

namespace corvane::test_server {

bool send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // send may take part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of a SIGPIPE.
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

UniqueFd connect_loopback(uint16_t port)
{
    UniqueFd fd(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd.valid() && connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    return UniqueFd();
}

UniqueFd listen_on_free_port(const std::string& port_file)
{
    UniqueFd listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0, which lets the system choose the port; getsockname reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!listener.valid() || bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.get(), 64) != 0 ||
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return UniqueFd();
    // The temporary stream is closed at the end of this statement, before the rename.
    std::ofstream(port_file + ".partial") << ntohs(address.sin_port) << "\n";
    if (std::rename((port_file + ".partial").c_str(), port_file.c_str()) != 0)
        return UniqueFd();
    return listener;
}

}  // namespace corvane::test_server
