// A relay that adds latency, for benchmarks of a distant server: every byte
// that goes through it in either direction arrives half a round trip later
// than it was sent, without limiting the bandwidth.
//   delay_relay --to PORT --rtt-ms MS --port-file FILE
// Listens on a free port of 127.0.0.1 and passes each connection on to
// 127.0.0.1:PORT; SIGTERM or SIGINT ends it with 0.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "loopback.h"

namespace {

using corvane::test_server::connect_loopback;
using corvane::test_server::listen_on_free_port;
using corvane::test_server::send_all;
using corvane::test_server::UniqueFd;
using Clock = std::chrono::steady_clock;

// Bytes read from one side, waiting for their time to be written to the other.
struct Pipe {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<Clock::time_point, std::string>> pieces;
    bool ended = false;
};

// Reads `from` until it closes and queues every piece with the time it is due.
void read_side(int from, Pipe& pipe, std::chrono::microseconds delay)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = recv(from, buffer, sizeof buffer, 0);
        std::lock_guard lock(pipe.mutex);
        if (got <= 0) {
            pipe.ended = true;
            pipe.changed.notify_all();
            return;
        }
        pipe.pieces.emplace_back(Clock::now() + delay, std::string(buffer, static_cast<size_t>(got)));
        pipe.changed.notify_all();
    }
}

// Writes the queued pieces to `to` when they are due; shuts its sending side
// down once the other side closed and everything went out.
void write_side(int to, Pipe& pipe)
{
    for (;;) {
        std::unique_lock lock(pipe.mutex);
        pipe.changed.wait(lock, [&] { return pipe.ended || !pipe.pieces.empty(); });
        if (pipe.pieces.empty()) {
            shutdown(to, SHUT_WR);
            return;
        }
        auto [due, bytes] = std::move(pipe.pieces.front());
        pipe.pieces.pop_front();
        lock.unlock();
        std::this_thread::sleep_until(due);
        if (!send_all(to, bytes)) {
            shutdown(to, SHUT_RDWR);
            return;
        }
    }
}

void serve(UniqueFd client, uint16_t target, std::chrono::microseconds one_way)
{
    const UniqueFd upstream = connect_loopback(target);
    if (!upstream.valid())
        return;
    Pipe to_server, to_client;
    std::thread reads[] = {
        std::thread(read_side, client.get(), std::ref(to_server), one_way),
        std::thread(read_side, upstream.get(), std::ref(to_client), one_way),
    };
    std::thread writes[] = {
        std::thread(write_side, upstream.get(), std::ref(to_server)),
        std::thread(write_side, client.get(), std::ref(to_client)),
    };
    for (std::thread& thread : writes)
        thread.join();
    shutdown(client.get(), SHUT_RDWR);
    shutdown(upstream.get(), SHUT_RDWR);
    for (std::thread& thread : reads)
        thread.join();
}

}  // namespace

int main(int argc, char** argv)
{
    std::string port_file;
    long target = 0, rtt_ms = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port-file") port_file = argv[i + 1];
        else if (option == "--to") target = std::strtol(argv[i + 1], nullptr, 10);
        else if (option == "--rtt-ms") rtt_ms = std::strtol(argv[i + 1], nullptr, 10);
    }
    if (port_file.empty() || target <= 0 || target > 65535 || rtt_ms < 0) {
        std::fprintf(stderr, "usage: delay_relay --to PORT --rtt-ms MS --port-file FILE\n");
        return 2;
    }
    signal(SIGTERM, [](int) { _exit(0); });
    signal(SIGINT, [](int) { _exit(0); });
    signal(SIGPIPE, SIG_IGN);

    const UniqueFd listener = listen_on_free_port(port_file);
    if (!listener.valid()) {
        std::perror("delay_relay: cannot listen");
        return 1;
    }
    const std::chrono::microseconds one_way(rtt_ms * 1000 / 2);
    for (;;) {
        UniqueFd client(accept(listener.get(), nullptr, nullptr));
        if (client.get() >= 0)
            std::thread(serve, std::move(client), static_cast<uint16_t>(target), one_way).detach();
    }
}
