// A small HTTP proxy for the tests: it tunnels "CONNECT localhost:PORT" to
// 127.0.0.1:PORT and refuses everything else, and appends each tunnel's
// request line to a record file, so a test can tell that a request went
// through it.
//   connect_proxy --port-file FILE --record FILE
// Listens on a free port of 127.0.0.1; SIGTERM or SIGINT ends it with 0.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "loopback.h"

namespace {

using corvane::test_server::connect_loopback;
using corvane::test_server::listen_on_free_port;
using corvane::test_server::send_all;
using corvane::test_server::UniqueFd;

std::mutex record_mutex;

// Copies bytes both ways until either side closes.
void relay(int a, int b)
{
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[65536];
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (got <= 0 || !send_all(fds[1 - i].fd, std::string_view(buffer, static_cast<size_t>(got))))
                return;
        }
    }
}

void serve(UniqueFd client, std::string record)
{
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
        if (recv(client.get(), &c, 1, 0) != 1)
            return;
        head += c;
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    {
        std::lock_guard lock(record_mutex);
        std::ofstream(record, std::ios::app) << line << "\n";
    }
    unsigned port = 0;
    char host[256] = {};
    if (std::sscanf(line.c_str(), "CONNECT %255[^:]:%u HTTP/1.1", host, &port) != 2 ||
        std::string(host) != "localhost" || port == 0 || port > 65535) {
        send_all(client.get(), "HTTP/1.1 405 Method Not Allowed\r\ncontent-length: 0\r\nconnection: close\r\n\r\n");
        return;
    }
    const UniqueFd upstream = connect_loopback(static_cast<uint16_t>(port));
    if (!upstream.valid()) {
        send_all(client.get(), "HTTP/1.1 502 Bad Gateway\r\ncontent-length: 0\r\nconnection: close\r\n\r\n");
        return;
    }
    if (send_all(client.get(), "HTTP/1.1 200 Connection established\r\n\r\n"))
        relay(client.get(), upstream.get());
}

}  // namespace

int main(int argc, char** argv)
{
    std::string port_file, record;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port-file") port_file = argv[i + 1];
        else if (option == "--record") record = argv[i + 1];
    }
    if (port_file.empty() || record.empty()) {
        std::fprintf(stderr, "usage: connect_proxy --port-file FILE --record FILE\n");
        return 2;
    }
    signal(SIGTERM, [](int) { _exit(0); });
    signal(SIGINT, [](int) { _exit(0); });

    std::ofstream(record, std::ios::trunc);
    const UniqueFd listener = listen_on_free_port(port_file);
    if (!listener.valid()) {
        std::perror("connect_proxy: cannot listen");
        return 1;
    }
    for (;;) {
        UniqueFd client(accept(listener.get(), nullptr, nullptr));
        if (client.get() >= 0)
            std::thread(serve, std::move(client), record).detach();
    }
}
