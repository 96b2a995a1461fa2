// The native HTTP stack for tests and benchmarks: libcurl with OpenSSL, one
// easy handle per exchange driven through a multi handle, so that the body
// can be pulled piece by piece like WinHTTP's. Like the product's stack, a
// session keeps its connections open for the next request (a shared
// connection cache) and hands the body out in large pieces.
#include "platform/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "base/contract.h"
#include "base/text.h"
#include "platform/header_fields.h"
#include "platform/request_failure.h"
#include "platform/system.h"

namespace corvane::platform {

// A piece is handed out once it holds this much, or when nothing more has
// arrived for now (so a slow body still moves on).
constexpr size_t BODY_PIECE = 256 * 1024;

// The open connections the session keeps for later requests. Each exchange
// has a multi handle of its own, which by default lets the shared cache hold
// only 4 connections per handle it drives (here 4): with 8 workers every
// returned connection closed the oldest idle one, and each chunk opened a new
// connection. WinHTTP keeps all of them, so this stays above any download's
// connection count.
constexpr long KEPT_CONNECTIONS = 64;

struct HttpSession {
    HttpSettings settings;
    CURLSH* share = nullptr;  // the open connections, for every exchange
    std::mutex locks[CURL_LOCK_DATA_LAST];

    ~HttpSession()
    {
        if (share)
            curl_share_cleanup(share);
    }
};

struct HttpExchange {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* header_list = nullptr;
    std::string raw_head;  // the lines of the head so far
    ResponseHead head;
    bool head_complete = false;
    bool transfer_done = false;
    CURLcode result = CURLE_OK;
    std::string pending;     // body bytes received, not yet handed out
    bool piece_out = false;  // `pending` was handed out and is spent at the next read
    std::chrono::milliseconds read_timeout{};
    bool connected = false;
    std::chrono::steady_clock::time_point connected_at{};
    bool paused = false;
    std::chrono::steady_clock::time_point last_data{};
    bool quiet = false;  // the last turn of the transfer brought no body bytes
    // Why the transfer failed; reported once the bytes that came before it are handed out.
    std::optional<std::string> failure;
};

void HttpExchangeCloser::operator()(HttpExchange* exchange) const
{
    if (exchange->multi && exchange->easy)
        curl_multi_remove_handle(exchange->multi, exchange->easy);
    if (exchange->easy)
        curl_easy_cleanup(exchange->easy);
    if (exchange->multi)
        curl_multi_cleanup(exchange->multi);
    curl_slist_free_all(exchange->header_list);
    delete exchange;
}

namespace {

// Gathers the lines of the head as they come, each with exactly its own line
// end taken off, so that a bare CR stays for parse_response_head to see.
size_t on_header(char* data, size_t size, size_t count, void* context)
{
    auto& exchange = *static_cast<HttpExchange*>(context);
    std::string_view line(data, size * count);
    if (line.ends_with('\n'))
        line.remove_suffix(line.ends_with("\r\n") ? 2 : 1);
    exchange.last_data = std::chrono::steady_clock::now();
    if (exchange.head_complete)
        return size * count;  // trailers after the body
    if (line.starts_with("HTTP/"))  // a new head (after a 100 Continue, say)
        exchange.raw_head.clear();
    if (!line.empty()) {
        exchange.raw_head.append(line).append("\r\n");
        return size * count;
    }
    std::optional<ResponseHead> head = parse_response_head(exchange.raw_head);
    if (!head) {
        exchange.failure = std::string(MALFORMED_HEAD);
        return 0;  // libcurl ends the transfer
    }
    if (head->status >= 200) {
        exchange.head = std::move(*head);
        exchange.head_complete = true;
    }
    return size * count;
}

// One piece at a time: while the reader has not taken the last piece, the
// transfer pauses, so the download's memory stays small however fast the
// data comes.
size_t on_body(char* data, size_t size, size_t count, void* context)
{
    auto& exchange = *static_cast<HttpExchange*>(context);
    if (exchange.pending.size() >= BODY_PIECE || exchange.piece_out) {
        exchange.paused = true;
        return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes and offers them again
    }
    exchange.pending.append(data, size * count);
    exchange.last_data = std::chrono::steady_clock::now();
    return size * count;
}

// Ends a pump that failed, keeping the first cause.
bool fail(HttpExchange& exchange, std::string cause)
{
    if (!exchange.failure)
        exchange.failure = std::move(cause);
    return false;
}

// Drives the transfer until `ready` holds or it ends; false when it failed,
// stalled longer than the read limit, or ran past the deadline (the cause is
// then in `failure`).
template <class Ready>
bool pump(HttpExchange& exchange, Deadline deadline, Ready ready)
{
    const std::string_view waiting_for = exchange.head_complete ? "the body" : "the response head";
    while (!ready()) {
        if (exchange.transfer_done)
            return exchange.result == CURLE_OK || fail(exchange, curl_easy_strerror(exchange.result));
        int running = 0;
        const size_t had = exchange.pending.size();
        if (curl_multi_perform(exchange.multi, &running) != CURLM_OK)
            return fail(exchange, "the transfer could not be driven");
        exchange.quiet = exchange.pending.size() == had;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(exchange.multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                exchange.transfer_done = true;
                exchange.result = message->data.result;
            }
        }
        if (ready() || exchange.transfer_done)
            continue;
        const auto now = std::chrono::steady_clock::now();
        if (!exchange.connected) {
            // Connecting has its own limit (CURLOPT_CONNECTTIMEOUT_MS); the
            // read limit counts from the moment the request goes out, on a
            // new connection or on one kept from an earlier request (whose
            // connect times stay 0).
            curl_off_t sent_after = 0;
            curl_easy_getinfo(exchange.easy, CURLINFO_PRETRANSFER_TIME_T, &sent_after);
            exchange.connected = sent_after > 0;
            if (exchange.connected)
                exchange.last_data = exchange.connected_at = now;
        } else if (now - exchange.last_data > exchange.read_timeout ||
                   // the whole head within the read limit, however it is spread out
                   (!exchange.head_complete && now - exchange.connected_at > exchange.read_timeout)) {
            return fail(exchange, timed_out_cause(exchange.read_timeout, waiting_for));
        }
        if (deadline && now >= *deadline)
            return fail(exchange, std::string(TIME_LIMIT_RAN_OUT));
        curl_multi_poll(exchange.multi, nullptr, 0, 50, nullptr);
    }
    return true;
}

std::once_flag curl_ready;

void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* session)
{
    static_cast<HttpSession*>(session)->locks[data].lock();
}

void unlock_shared(CURL*, curl_lock_data data, void* session)
{
    static_cast<HttpSession*>(session)->locks[data].unlock();
}

}  // namespace

std::shared_ptr<HttpSession> open_http_session(const HttpSettings& settings)
{
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto session = std::make_shared<HttpSession>();
    session->settings = settings;
    session->share = curl_share_init();
    if (session->share) {
        curl_share_setopt(session->share, CURLSHOPT_LOCKFUNC, &lock_shared);
        curl_share_setopt(session->share, CURLSHOPT_UNLOCKFUNC, &unlock_shared);
        curl_share_setopt(session->share, CURLSHOPT_USERDATA, session.get());
        curl_share_setopt(session->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    return session;
}

std::optional<SentRequest> send_request(HttpSession& session, const std::string& url, const HttpHeaders& headers,
                                        const std::optional<ProxyServer>& proxy, Deadline deadline)
{
    if (const std::optional<std::string> refused = unsendable_header(headers)) {
        note_request_failure(*refused);
        return std::nullopt;
    }
    std::unique_ptr<HttpExchange, HttpExchangeCloser> exchange(new HttpExchange);
    exchange->easy = curl_easy_init();
    exchange->multi = curl_multi_init();
    if (!exchange->easy || !exchange->multi)
        return std::nullopt;
    curl_multi_setopt(exchange->multi, CURLMOPT_MAXCONNECTS, KEPT_CONNECTIONS);

    exchange->header_list = curl_slist_append(exchange->header_list, ("user-agent: " + std::string(USER_AGENT)).c_str());
    exchange->header_list = curl_slist_append(exchange->header_list, ("accept: " + std::string(ACCEPT_ANY)).c_str());
    for (const auto& [name, value] : headers)
        exchange->header_list = curl_slist_append(exchange->header_list, (name + ": " + value).c_str());

    CURL* easy = exchange->easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, exchange->header_list);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (session.share)
        curl_easy_setopt(easy, CURLOPT_SHARE, session.share);
    const std::chrono::milliseconds connect_limit =
        wait_limit(deadline, session.settings.connect_timeout).value_or(std::chrono::milliseconds(0));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
    if (!session.settings.ca_file.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, session.settings.ca_file.c_str());
    // An empty proxy keeps libcurl from reading the environment itself.
    const std::string proxy_address = proxy ? "http://" + proxy->host + ":" + std::to_string(proxy->port) : "";
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy_address.c_str());
    if (proxy && !proxy->username.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy->username.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy->password.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, exchange.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, exchange.get());

    exchange->read_timeout = session.settings.read_timeout;
    exchange->last_data = std::chrono::steady_clock::now();
    curl_multi_add_handle(exchange->multi, easy);
    if (!pump(*exchange, deadline, [&] { return exchange->head_complete; }) || !exchange->head_complete) {
        note_request_failure(exchange->failure.value_or("the connection closed before a response head"));
        return std::nullopt;
    }

    SentRequest sent;
    sent.head = exchange->head;
    sent.exchange = std::move(exchange);
    return sent;
}

std::optional<std::string_view> read_body(HttpExchange& exchange, Deadline deadline)
{
    // The piece handed out last time has been used: let libcurl go on.
    if (exchange.piece_out) {
        exchange.pending.clear();
        exchange.piece_out = false;
    }
    if (exchange.failure) {
        note_request_failure(*exchange.failure);
        return std::nullopt;
    }
    if (exchange.paused) {
        exchange.paused = false;
        exchange.last_data = std::chrono::steady_clock::now();  // the pause was ours, not the server's
        curl_easy_pause(exchange.easy, CURLPAUSE_CONT);
    }
    exchange.quiet = false;
    const auto ready = [&] {
        return exchange.pending.size() >= BODY_PIECE || (!exchange.pending.empty() && exchange.quiet);
    };
    // Bytes that arrived before a failure go out first; the failure comes at the next call.
    if (!pump(exchange, deadline, ready) && exchange.pending.empty()) {
        note_request_failure(*exchange.failure);
        return std::nullopt;
    }
    exchange.piece_out = !exchange.pending.empty();
    return std::string_view(exchange.pending);
}

}  // namespace corvane::platform
