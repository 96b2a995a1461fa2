// The product's HTTP stack: WinHTTP in synchronous mode, TLS from the
// operating system, certificates checked against the system's roots.
#include "platform/http_transport.h"

#include "platform/win32/win32.h"

#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/contract.h"
#include "base/text.h"
#include "base/url.h"
#include "platform/header_fields.h"
#include "platform/request_failure.h"
#include "platform/system.h"
#include "platform/win32/winhttp_failure.h"

#ifndef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
#define WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 0x00002000
#endif

namespace corvane::platform {
namespace {

// Received bytes are handed on in pieces of at most this size; a read asks
// for what the body's pace, measured over PACE_WINDOW, brings in READ_SPAN
// (see read_body).
constexpr size_t PIECE_SIZE = 256 * 1024;
constexpr std::chrono::duration<double> READ_SPAN{0.1};
constexpr std::chrono::milliseconds PACE_WINDOW{20};

// Owns a WinHTTP handle (session, connection or request).
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
    InternetHandle(InternetHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    InternetHandle& operator=(InternetHandle&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~InternetHandle()
    {
        if (handle_)
            WinHttpCloseHandle(handle_);
    }
    HINTERNET get() const { return handle_; }
    // Hands the handle over: the caller closes it.
    HINTERNET release() { return std::exchange(handle_, nullptr); }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

// WinHTTP waits for the response head under its own option besides the
// receive timeout; a silent server otherwise holds the request for minutes.
// Name resolution is limited like connecting (WinHTTP's default is no limit).
bool limit_waits(HINTERNET request, std::chrono::milliseconds connect, std::chrono::milliseconds read)
{
    DWORD head = static_cast<DWORD>(timeout_milliseconds(read));
    return WinHttpSetTimeouts(request, timeout_milliseconds(connect), timeout_milliseconds(connect),
                              timeout_milliseconds(read), timeout_milliseconds(read)) &&
           WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head, sizeof head);
}

// A WinHTTP session with the program's settings, going through `proxy`
// (host:port) when one is named, directly otherwise.
InternetHandle open_session(const std::wstring& proxy)
{
    InternetHandle session(WinHttpOpen(widen(USER_AGENT).c_str(),
                                       proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                                       proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxy.c_str(), WINHTTP_NO_PROXY_BYPASS,
                                       0));
    if (!session)
        return session;

    // TLS 1.2 at least; TLS 1.3 too where the system knows it.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols))
            return InternetHandle();
    }
    // The program follows redirects itself, under its own rule.
    DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects))
        return InternetHandle();
    return session;
}

bool set_proxy_credentials(HINTERNET request, const ProxyServer& proxy)
{
    if (proxy.username.empty())
        return true;
    std::wstring user = widen(proxy.username);
    std::wstring password = widen(proxy.password);
    return WinHttpSetOption(request, WINHTTP_OPTION_PROXY_USERNAME, user.data(), static_cast<DWORD>(user.size())) &&
           WinHttpSetOption(request, WINHTTP_OPTION_PROXY_PASSWORD, password.data(),
                            static_cast<DWORD>(password.size()));
}

// The response head WinHTTP received, status line first.
std::optional<ResponseHead> query_head(HINTERNET request)
{
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    raw.resize(size / sizeof(wchar_t));
    std::optional<ResponseHead> head = parse_response_head(narrow(raw));
    if (!head)
        note_request_failure(std::string(MALFORMED_HEAD));
    return head;
}

}  // namespace

struct HttpSession : std::enable_shared_from_this<HttpSession> {
    HttpSettings settings;
    InternetHandle session;
};

struct HttpExchange {
    InternetHandle proxy_session;  // only for a request through a proxy
    InternetHandle connection;
    InternetHandle request;
    // Kept open for an exchange given up while WinHTTP still reads its head.
    std::shared_ptr<HttpSession> session;
    std::chrono::milliseconds connect_timeout{};
    std::chrono::milliseconds read_timeout{};
    // The connect and read limits last given to the request (see limit_request).
    std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> limits_set;
    std::string buffer;  // the piece in hand
    // Why reading the body failed; reported once the bytes that came before it are handed out.
    std::optional<std::string> failure;
    // The body's recent pace, which sizes the reads (see read_body).
    std::chrono::steady_clock::time_point pace_since{};
    uint64_t pace_bytes = 0;
    double bytes_per_second = 0;
};

void HttpExchangeCloser::operator()(HttpExchange* exchange) const
{
    delete exchange;
}

namespace {

// Gives the exchange's request these limits unless it has them already: the
// request keeps them, and a body read without a deadline asks for the same
// ones every time (each setting costs calls into WinHTTP's locks and, under
// Wine, its server).
bool limit_request(HttpExchange& exchange, std::chrono::milliseconds connect, std::chrono::milliseconds read)
{
    const std::pair limits{connect, read};
    if (exchange.limits_set == limits)
        return true;
    if (!limit_waits(exchange.request.get(), connect, read))
        return false;
    exchange.limits_set = limits;
    return true;
}

// A request whose response head may be given up.
struct HeadWait {
    std::mutex mutex;
    std::condition_variable finished_changed;
    bool finished = false;
    bool received = false;
    std::string failure;  // why WinHTTP failed, when it did
    // Set when the caller gave up: the waiting thread then frees the exchange.
    std::unique_ptr<HttpExchange, HttpExchangeCloser> abandoned;
};

// Sends the request and waits for the response head on a thread of its own,
// until `at`. WinHTTP restarts its receive timeout at every byte, so a
// server that trickles its head, or sends header lines without end, would
// otherwise hold the request as long as it likes (under Wine inside
// WinHttpSendRequest already). False when no head arrived in time: the
// request handle is then closed, which ends the wait on Windows;
// under Wine the wait goes on until WinHTTP ends it, on the waiting thread,
// which is then handed the exchange and frees it. Either way the caller
// goes on at `at`.
bool send_until(HttpSession& session, std::unique_ptr<HttpExchange, HttpExchangeCloser>& exchange,
                std::chrono::steady_clock::time_point at)
{
    const auto started = std::chrono::steady_clock::now();
    auto wait = std::make_shared<HeadWait>();
    std::thread waiter([wait, request = exchange->request.get()] {
        const bool received =
            WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
            WinHttpReceiveResponse(request, nullptr);
        // The error and the certificate problems belong to this thread.
        std::string failure = received ? std::string() : winhttp_failure_cause();
        std::unique_ptr<HttpExchange, HttpExchangeCloser> abandoned;
        {
            std::lock_guard lock(wait->mutex);
            wait->finished = true;
            wait->received = received;
            wait->failure = std::move(failure);
            abandoned = std::move(wait->abandoned);
        }
        wait->finished_changed.notify_all();
    });
    std::unique_lock lock(wait->mutex);
    if (wait->finished_changed.wait_until(lock, at, [&] { return wait->finished; })) {
        lock.unlock();
        waiter.join();
        if (!wait->received)
            note_request_failure(wait->failure);
        return wait->received;
    }
    // Closed on a thread of its own: under Wine closing waits for the
    // receive to end, and the caller must not.
    std::thread([request = exchange->request.release()] { WinHttpCloseHandle(request); }).detach();
    exchange->session = session.shared_from_this();
    wait->abandoned = std::move(exchange);
    waiter.detach();
    note_request_failure(
        timed_out_cause(std::chrono::duration_cast<std::chrono::milliseconds>(at - started), "the response head"));
    return false;
}

bool is_time_out(DWORD error)
{
    return error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT;
}

// Reads bytes that have already arrived into the exchange's buffer from
// `offset` on: how many (0 at the end of the body), or nullopt when reading
// failed, with the cause in `failure`. WinHttpReadData waits until it has
// filled what it was asked for, across as many receives as that takes, and
// a wait that fails drops what it had gathered; so it is never asked for
// more than WinHttpQueryDataAvailable says is there, and only that call waits.
std::optional<size_t> read_arrived(HttpExchange& exchange, Deadline deadline, size_t offset)
{
    const std::optional<std::chrono::milliseconds> limit = wait_limit(deadline, exchange.read_timeout);
    if (!limit) {
        exchange.failure = std::string(TIME_LIMIT_RAN_OUT);
        return std::nullopt;
    }
    DWORD available = 0;
    DWORD got = 0;
    const auto room = [&] { return static_cast<DWORD>(std::min<size_t>(available, exchange.buffer.size() - offset)); };
    if (!limit_request(exchange, exchange.connect_timeout, *limit) ||
        !WinHttpQueryDataAvailable(exchange.request.get(), &available) ||
        (available > 0 && !WinHttpReadData(exchange.request.get(), exchange.buffer.data() + offset, room(), &got))) {
        const DWORD error = GetLastError();
        exchange.failure = is_time_out(error) ? timed_out_cause(*limit, "the body") : winhttp_failure_cause();
        return std::nullopt;
    }
    return got;
}

}  // namespace

std::shared_ptr<HttpSession> open_http_session(const HttpSettings& settings)
{
    auto session = std::make_shared<HttpSession>();
    session->settings = settings;
    // WinHTTP reads no proxy variable: requests that go through a proxy get
    // a session of their own (send_request).
    session->session = open_session(L"");
    if (!session->session)
        return nullptr;
    return session;
}

std::optional<SentRequest> send_request(HttpSession& session, const std::string& url, const HttpHeaders& headers,
                                        const std::optional<ProxyServer>& proxy, Deadline deadline)
{
    const std::optional<Url> parsed = parse_url(url);
    if (!parsed)
        return std::nullopt;
    if (const std::optional<std::string> refused = unsendable_header(headers)) {
        note_request_failure(*refused);
        return std::nullopt;
    }

    auto exchange = std::unique_ptr<HttpExchange, HttpExchangeCloser>(new HttpExchange);
    exchange->connect_timeout = session.settings.connect_timeout;
    exchange->read_timeout = session.settings.read_timeout;

    HINTERNET via = session.session.get();
    if (proxy) {
        exchange->proxy_session = open_session(widen(proxy->host + ":" + std::to_string(proxy->port)));
        if (!exchange->proxy_session)
            return std::nullopt;
        via = exchange->proxy_session.get();
    }

    std::string host = parsed->host;
    if (host.starts_with("[") && host.ends_with("]"))
        host = host.substr(1, host.size() - 2);
    exchange->connection = InternetHandle(WinHttpConnect(via, widen(host).c_str(), parsed->port, 0));
    if (!exchange->connection)
        return std::nullopt;
    const DWORD flags = parsed->scheme == "https" ? WINHTTP_FLAG_SECURE : 0;
    exchange->request = InternetHandle(WinHttpOpenRequest(exchange->connection.get(), L"GET",
                                                          widen(parsed->path_and_query).c_str(), nullptr,
                                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!exchange->request)
        return std::nullopt;
    HINTERNET request = exchange->request.get();
    watch_certificate_problems(request);

    std::string extra = "accept: " + std::string(ACCEPT_ANY);
    for (const auto& [name, value] : headers)
        extra += "\r\n" + name + ": " + value;
    const std::wstring wide_extra = widen(extra);
    const std::optional<std::chrono::milliseconds> head_limit = wait_limit(deadline, exchange->read_timeout);
    // Connecting and the whole head within the connect and read limits
    // together (and the deadline), however the head is spread out.
    auto head_due = std::chrono::steady_clock::now() + exchange->connect_timeout + exchange->read_timeout;
    if (deadline)
        head_due = std::min(head_due, *deadline);
    if (!head_limit || !limit_request(*exchange, std::min(*head_limit, exchange->connect_timeout), *head_limit) ||
        (proxy && !set_proxy_credentials(request, *proxy)) ||
        !WinHttpAddRequestHeaders(request, wide_extra.c_str(), static_cast<DWORD>(-1),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE) ||
        !send_until(session, exchange, head_due))
        return std::nullopt;

    std::optional<ResponseHead> head = query_head(request);
    if (!head)
        return std::nullopt;
    SentRequest sent;
    sent.head = std::move(*head);
    sent.exchange = std::move(exchange);
    return sent;
}

std::optional<std::string_view> read_body(HttpExchange& exchange, Deadline deadline)
{
    if (exchange.failure) {
        note_request_failure(*exchange.failure);
        return std::nullopt;
    }
    if (exchange.buffer.empty())
        exchange.buffer.resize(PIECE_SIZE);
    // A piece gathers what has arrived until it holds what the body's recent
    // pace brings in about READ_SPAN: a slow body is handed on as it comes
    // (the progress moves), a fast one in large pieces (each piece costs
    // much under Wine). Under a deadline only what has arrived is taken, so
    // that a trickling server cannot hold the call past it.
    if (exchange.pace_since == std::chrono::steady_clock::time_point{})
        exchange.pace_since = std::chrono::steady_clock::now();
    const size_t wanted =
        deadline ? 1
                 : std::clamp<size_t>(static_cast<size_t>(exchange.bytes_per_second * READ_SPAN.count()), 1,
                                      exchange.buffer.size());
    size_t got = 0;
    while (got < wanted) {
        const std::optional<size_t> read = read_arrived(exchange, deadline, got);
        // Bytes that arrived before a failure go out first; the failure comes at the next call.
        if (!read && got == 0) {
            note_request_failure(*exchange.failure);
            return std::nullopt;
        }
        if (!read || *read == 0)
            break;
        got += *read;
    }
    exchange.pace_bytes += got;
    const auto now = std::chrono::steady_clock::now();
    if (const std::chrono::duration<double> span = now - exchange.pace_since; span >= PACE_WINDOW) {
        exchange.bytes_per_second = static_cast<double>(exchange.pace_bytes) / span.count();
        exchange.pace_since = now;
        exchange.pace_bytes = 0;
    }
    return std::string_view(exchange.buffer.data(), got);
}

}  // namespace corvane::platform
