// The project's own update server for tests, the demo and benchmarks: the
// version endpoint, generated and static downloads with byte ranges, and
// faults that tests switch on through /_control/. Listens on 127.0.0.1 only.
//
//   update_server --cert FILE --key FILE [--port N] [--port-file FILE]
//                 [--static-dir DIR] [--rate BYTES_PER_SECOND]
//   update_server --plain [--port N] …   the same in plain HTTP, as a CRL host
//
// Runs until SIGTERM or SIGINT, then closes every connection and exits 0.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "answer.h"
#include "connection.h"
#include "unique_fd.h"

namespace corvane::test_server {

namespace {

constexpr char USAGE[] =
    "usage: update_server --cert FILE --key FILE [--port N (0: any free port)] [--port-file FILE]\n"
    "                     [--static-dir DIR] [--rate BYTES_PER_SECOND]\n"
    "       update_server --plain [--port N] [--port-file FILE] [--static-dir DIR] [--rate BYTES_PER_SECOND]\n";

struct Options {
    bool plain = false;  // plain HTTP, no TLS
    std::string cert;
    std::string key;
    int port = 0;
    std::string port_file;
    std::string static_dir;
    std::uint64_t rate = 0;
};

std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--plain") {
        options.plain = true;
        first = 2;
    }
    for (int i = first; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--cert") {
            options.cert = value;
        } else if (name == "--key") {
            options.key = value;
        } else if (name == "--port") {
            const std::optional<std::uint64_t> port = parse_decimal(value);
            if (!port || *port > 65535)
                return std::nullopt;
            options.port = static_cast<int>(*port);
        } else if (name == "--port-file") {
            options.port_file = value;
        } else if (name == "--static-dir") {
            options.static_dir = value;
        } else if (name == "--rate") {
            const std::optional<std::uint64_t> rate = parse_decimal(value);
            if (!rate)
                return std::nullopt;
            options.rate = *rate;
        } else {
            return std::nullopt;
        }
    }
    if ((argc - first) % 2 != 0 || (!options.plain && (options.cert.empty() || options.key.empty())))
        return std::nullopt;
    return options;
}

void print_tls_error(const std::string& what)
{
    std::fprintf(stderr, "update_server: %s\n", what.c_str());
    ERR_print_errors_fp(stderr);
}

struct TlsContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using TlsContext = std::unique_ptr<SSL_CTX, TlsContextFree>;

TlsContext make_tls_context(const Options& options)
{
    TlsContext context(SSL_CTX_new(TLS_server_method()));
    if (!context) {
        print_tls_error("cannot create the TLS context");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // A client that hangs up without close_notify is normal here, not an error.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (SSL_CTX_use_certificate_chain_file(context.get(), options.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), options.key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context.get()) != 1) {
        print_tls_error("cannot use the certificate " + options.cert + " with the key " + options.key);
        return nullptr;
    }
    return context;
}

// A listening socket on 127.0.0.1:port; its actual port goes to `bound_port`.
UniqueFd listen_on_loopback(int port, int& bound_port)
{
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!listener.valid() || ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "update_server: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
        return UniqueFd();
    }
    bound_port = ntohs(address.sin_port);
    return listener;
}

// Written under another name and renamed, so that whoever waits for the file
// never reads half a number.
bool write_port_file(const std::string& path, int port)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << port << "\n";
        if (!file.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

// The open connections, so that shutting down can wake every thread that
// blocks on one and wait until all of them have finished.
class Connections {
public:
    // False once stopping: the caller then closes `fd` itself.
    bool add(int fd)
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        fds_.insert(fd);
        return true;
    }

    // Called by a connection's thread before it closes the socket, so that
    // stop_all never touches a number the system has handed out again.
    void remove(int fd)
    {
        std::lock_guard lock(mutex_);
        fds_.erase(fd);
        if (fds_.empty())
            all_closed_.notify_all();
    }

    void stop_all()
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int fd : fds_)
            ::shutdown(fd, SHUT_RDWR);
    }

    void wait_until_all_closed()
    {
        std::unique_lock lock(mutex_);
        all_closed_.wait(lock, [this] { return fds_.empty(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_closed_;
    std::set<int> fds_;
    bool stopping_ = false;
};

struct Server {
    TlsContext tls;
    Site site;
    Connections connections;
    UniqueFd stop_read;   // readable once the server stops
    UniqueFd stop_write;
};

void connection_thread(Server& server, int fd)
{
    UniqueFd socket(fd);
    try {
        serve_connection(server.tls.get(), fd, server.stop_read.get(), server.site);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "update_server: connection failed: %s\n", error.what());
    }
    server.connections.remove(fd);
}

void start_connection(Server& server, UniqueFd socket)
{
    const int on = 1;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (!server.connections.add(socket.get()))
        return;
    try {
        std::thread(connection_thread, std::ref(server), socket.get()).detach();
        socket.release();  // the thread closes it
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "update_server: cannot start a connection thread: %s\n", error.what());
        server.connections.remove(socket.get());
    }
}

// SIGTERM and SIGINT arrive through a descriptor the accept loop polls;
// blocked before any thread starts, so no connection thread receives them.
UniqueFd block_stop_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A client that hangs up while we write must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    return UniqueFd(::signalfd(-1, &signals, SFD_CLOEXEC));
}

void accept_until_stopped(Server& server, int listener, int stop_signals)
{
    pollfd fds[2] = {{listener, POLLIN, 0}, {stop_signals, POLLIN, 0}};
    while (true) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "update_server: poll failed: %s\n", std::strerror(errno));
            return;
        }
        if (fds[1].revents != 0)
            return;
        UniqueFd socket(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (socket.valid())
            start_connection(server, std::move(socket));
    }
}

void stop_connections(Server& server)
{
    const char stop = 1;
    if (::write(server.stop_write.get(), &stop, 1) != 1)
        std::fprintf(stderr, "update_server: cannot wake waiting connections: %s\n", std::strerror(errno));
    server.connections.stop_all();
    server.connections.wait_until_all_closed();
}

int run(const Options& options)
{
    Server server;
    const UniqueFd stop_signals = block_stop_signals();
    int pipe_fds[2];
    if (!stop_signals.valid() || ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "update_server: %s\n", std::strerror(errno));
        return 1;
    }
    server.stop_read = UniqueFd(pipe_fds[0]);
    server.stop_write = UniqueFd(pipe_fds[1]);
    if (!options.plain && !(server.tls = make_tls_context(options)))
        return 1;
    const UniqueFd listener = listen_on_loopback(options.port, server.site.port);
    if (!listener.valid())
        return 1;
    server.site.static_dir = options.static_dir;
    server.site.rate = options.rate;
    if (!options.port_file.empty() && !write_port_file(options.port_file, server.site.port)) {
        std::fprintf(stderr, "update_server: cannot write %s\n", options.port_file.c_str());
        return 1;
    }
    accept_until_stopped(server, listener.get(), stop_signals.get());
    stop_connections(server);
    return 0;
}

}  // namespace

}  // namespace corvane::test_server

int main(int argc, char** argv)
{
    const std::optional<corvane::test_server::Options> options = corvane::test_server::parse_options(argc, argv);
    if (!options) {
        std::fputs(corvane::test_server::USAGE, stderr);
        return 2;
    }
    return corvane::test_server::run(*options);
}
