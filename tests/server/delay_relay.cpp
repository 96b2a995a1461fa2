// A relay that puts a distant server behind loopback, for benchmarks: each
// direction of a connection behaves like a TCP path with a round trip of RTT
// and a window of at most WINDOW bytes.
//   delay_relay --to PORT --rtt-ms MS --window BYTES --port-file FILE
// Listens on a free port of 127.0.0.1 and passes each connection on to
// 127.0.0.1:PORT; SIGTERM or SIGINT ends it with 0.
//
// Ending TCP on both sides and only holding bytes back would delay the first
// byte and nothing else: the loopback connections on either side have no
// round trip, so their windows never wait. Here every piece arrives half a
// round trip after it was sent, and a direction carries no more bytes than
// its window until their acknowledgement would be back a whole round trip
// after sending. The window starts at ten segments and grows by every
// acknowledged byte (slow start) up to WINDOW, so one stream moves at most
// WINDOW / RTT, and a new connection starts slowly. The connection itself
// opens a round trip after the client's connect, as a handshake would.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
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

// Ten full segments, the initial window of a Linux sender.
constexpr uint64_t INITIAL_WINDOW = 10 * 1448;

struct Path {
    std::chrono::microseconds rtt;
    uint64_t window;  // the most bytes in flight
};

// One direction of a connection: bytes read from one side, on their way to
// the other, and the bytes in flight whose acknowledgement is still out.
struct Pipe {
    struct Piece {
        Clock::time_point due;  // when the receiver gets it
        std::string bytes;
    };
    struct InFlight {
        Clock::time_point acknowledged;  // when the sender would hear of it
        uint64_t size;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Piece> pieces;
    std::deque<InFlight> in_flight;
    uint64_t unacknowledged = 0;
    uint64_t window = INITIAL_WINDOW;
    bool ended = false;

    // Takes back the acknowledgements due by `now`: each frees its bytes and
    // grows the window by as many, up to the path's.
    void settle(Clock::time_point now, uint64_t most)
    {
        while (!in_flight.empty() && in_flight.front().acknowledged <= now) {
            unacknowledged -= in_flight.front().size;
            window = std::min(most, window + in_flight.front().size);
            in_flight.pop_front();
        }
    }
};

// Reads `from` until it closes, no more at a time than the window has room
// for, and queues every piece for its time.
void read_side(int from, Pipe& pipe, Path path)
{
    std::string buffer(256 * 1024, '\0');
    for (;;) {
        size_t room = 0;
        {
            std::unique_lock lock(pipe.mutex);
            for (;;) {
                pipe.settle(Clock::now(), path.window);
                if (pipe.unacknowledged < pipe.window)
                    break;
                pipe.changed.wait_until(lock, pipe.in_flight.front().acknowledged);
            }
            room = std::min<uint64_t>(pipe.window - pipe.unacknowledged, buffer.size());
        }
        const ssize_t got = recv(from, buffer.data(), room, 0);
        const auto now = Clock::now();
        std::lock_guard lock(pipe.mutex);
        if (got <= 0) {
            pipe.ended = true;
            pipe.changed.notify_all();
            return;
        }
        const auto size = static_cast<uint64_t>(got);
        pipe.pieces.push_back({now + path.rtt / 2, buffer.substr(0, size)});
        pipe.in_flight.push_back({now + path.rtt, size});
        pipe.unacknowledged += size;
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
        Pipe::Piece piece = std::move(pipe.pieces.front());
        pipe.pieces.pop_front();
        lock.unlock();
        std::this_thread::sleep_until(piece.due);
        if (!send_all(to, piece.bytes)) {
            shutdown(to, SHUT_RDWR);
            return;
        }
    }
}

void serve(UniqueFd client, uint16_t target, Path path)
{
    std::this_thread::sleep_for(path.rtt);  // the handshake
    const UniqueFd upstream = connect_loopback(target);
    if (!upstream.valid())
        return;
    Pipe to_server, to_client;
    std::thread reads[] = {
        std::thread(read_side, client.get(), std::ref(to_server), path),
        std::thread(read_side, upstream.get(), std::ref(to_client), path),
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
    long long window = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port-file") port_file = argv[i + 1];
        else if (option == "--to") target = std::strtol(argv[i + 1], nullptr, 10);
        else if (option == "--rtt-ms") rtt_ms = std::strtol(argv[i + 1], nullptr, 10);
        else if (option == "--window") window = std::strtoll(argv[i + 1], nullptr, 10);
    }
    if (port_file.empty() || target <= 0 || target > 65535 || rtt_ms <= 0 ||
        window < static_cast<long long>(INITIAL_WINDOW)) {
        std::fprintf(stderr, "usage: delay_relay --to PORT --rtt-ms MS (> 0) --window BYTES (>= %llu) "
                             "--port-file FILE\n", static_cast<unsigned long long>(INITIAL_WINDOW));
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
    const Path path{std::chrono::milliseconds(rtt_ms), static_cast<uint64_t>(window)};
    for (;;) {
        UniqueFd client(accept(listener.get(), nullptr, nullptr));
        if (client.get() >= 0)
            std::thread(serve, std::move(client), static_cast<uint16_t>(target), path).detach();
    }
}
