// The update server as its clients see it, through libcurl against the
// server of the update_server fixture: ranges, keep-alive, every fault rule a
// client test relies on, the request record and the manifest.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "content.h"
#include "test_server.h"

namespace corvane::test_server {
namespace {

// Bytes depend on their offset in the content, so the body of a range can be checked without
// building the whole file: expected_content(990, 10) is what "bytes=990-" of a 1000-byte file must
// return.
std::string expected_content(std::uint64_t offset, std::size_t length)
{
    std::string bytes(length, '\0');
    test_content::fill_content(offset, reinterpret_cast<std::uint8_t*>(bytes.data()), length);
    return bytes;
}

// What Client::get learned from one transfer. The callbacks fill the head and body while it runs,
// curl_easy_getinfo the rest afterwards, so a transfer that failed midway still shows the part
// that arrived; status stays 0 when no head came.
struct Response {
    CURLcode code = CURLE_OK;
    std::string status_line;  // without CRLF
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    long redirects = 0;
    // Connections curl had to open for this request; 0 means it reused one.
    long new_connections = 0;
    double seconds = 0;

    // The name must be given in lower case, since on_header stores it so. A missing header gives
    // nullopt, which the test tables compare against directly.
    std::optional<std::string> header(const std::string& name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? std::nullopt : std::optional(found->second);
    }
};

struct RequestOptions {
    // A name with a colon and no value, such as "Accept:", makes libcurl leave out its own header
    // of that name.
    std::vector<std::string> headers;  // "Name: value"
    bool follow_redirects = false;
    long timeout_ms = 10000;
};

// One curl handle: its requests reuse one connection when the server lets them.
class Client {
public:
    // The server is kept by reference, so it must outlive the client; the fixture's server_ member
    // does.
    explicit Client(const TestServer& server) : server_(server), curl_(curl_easy_init()) {}
    ~Client() { curl_easy_cleanup(curl_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sets the options anew for each request, so a timeout, header list or redirect choice does
    // not carry over from the last one, while the handle keeps its open connections.
    Response get(const std::string& path, const RequestOptions& options = {})
    {
        Response response;
        curl_slist* headers = nullptr;
        for (const std::string& header : options.headers)
            headers = curl_slist_append(headers, header.c_str());
        const std::string url = server_.url(path);
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_CAINFO, server_.ca_file.c_str());
        curl_easy_setopt(curl_, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        // curl_easy_setopt is variadic and reads these options as long, hence the L suffixes and
        // the long timeout_ms.
        curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
        curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, options.timeout_ms);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Client::on_body);
        // Both callbacks write into the local response, which works because curl_easy_perform
        // returns only when the transfer is over.
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &response);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Client::on_header);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &response);
        response.code = curl_easy_perform(curl_);
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response.status);
        curl_easy_getinfo(curl_, CURLINFO_REDIRECT_COUNT, &response.redirects);
        curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &response.new_connections);
        curl_easy_getinfo(curl_, CURLINFO_TOTAL_TIME, &response.seconds);
        // libcurl keeps a pointer to the list instead of a copy, so the handle must let go of it
        // before it is freed.
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        return response;
    }

private:
    static size_t on_body(char* data, size_t size, size_t count, void* response)
    {
        static_cast<Response*>(response)->body.append(data, size * count);
        // Returning a count other than the one given would make libcurl abort the transfer.
        return size * count;
    }

    // Every response of a redirect chain passes here; the last one's head stays.
    static size_t on_header(char* data, size_t size, size_t count, void* context)
    {
        auto& response = *static_cast<Response*>(context);
        std::string line(data, size * count);
        // Only the line end is cut: trailing blanks stay in the value, and the pad_headers case
        // checks for them.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.starts_with("HTTP/")) {
            response.status_line = line;
            response.headers.clear();
        } else if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // Header names have no fixed case; storing them in lower case makes the lookup in
            // Response::header work however the server wrote them.
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            response.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        return size * count;
    }

    const TestServer& server_;
    CURL* curl_;
};

// How the server ended a connection, as a bare TLS client sees it: curl
// takes a missing close_notify for the end of a body without a length, so it
// cannot tell a cut connection from a closed one.
struct RawExchange {
    std::string received;  // head and body
    // True only when the server ended the TLS session properly; stays false as well when the
    // connection or handshake failed.
    bool close_notify = false;
};

// Sends the request text as it stands, so it must carry its own empty line, and reads until the
// connection ends. There is no timeout here: the request or the rule has to make the server close,
// or the call keeps waiting.
RawExchange exchange_raw(const TestServer& server, const std::string& request)
{
    RawExchange exchange;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(context, server.ca_file.c_str(), nullptr);
    // With SSL_VERIFY_PEER the handshake fails unless the certificate chains to the server's CA
    // file.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = SSL_new(context);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket connects by address, so the name has to be given twice: for the SNI extension and
    // for the check against the certificate.
    SSL_set_tlsext_host_name(ssl, "localhost");
    SSL_set1_host(ssl, "localhost");
    SSL_set_fd(ssl, fd);
    std::size_t count = 0;
    // The steps run in this order and stop at the first failure, which leaves received empty and
    // close_notify false.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && SSL_connect(ssl) == 1 &&
        SSL_write_ex(ssl, request.data(), request.size(), &count) == 1) {
        char buffer[4096];
        while (SSL_read_ex(ssl, buffer, sizeof buffer, &count) == 1)
            exchange.received.append(buffer, count);
        // SSL_read_ex returns 0 both at a proper end and on an error; SSL_ERROR_ZERO_RETURN
        // singles out the received close_notify. The query must follow the failed read directly,
        // before another call on ssl.
        exchange.close_notify = SSL_get_error(ssl, 0) == SSL_ERROR_ZERO_RETURN;
    }
    // SSL_set_fd does not hand over the descriptor, so SSL_free leaves the socket open and it is
    // closed separately.
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(context);
    return exchange;
}

// The tests share one running server, whose rules and counters outlast a test, so SetUp resets
// them first. Requests go through a new Client, and so a new connection, unless a test holds one
// itself.
class UpdateServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(server_.port, 0) << "no port in " << server_.dir << ": is the update_server fixture running?";
        control("/_control/reset");
    }

    void control(const std::string& path_and_query)
    {
        // A fatal assertion here ends control but not the calling test, which goes on as failed.
        const Response response = Client(server_).get(path_and_query);
        ASSERT_EQ(response.code, CURLE_OK) << path_and_query;
        ASSERT_EQ(response.status, 200) << path_and_query << ": " << response.body;
    }

    Response get(const std::string& path, const RequestOptions& options = {})
    {
        return Client(server_).get(path, options);
    }

    const TestServer server_ = find_test_server();
};

TEST(Content, FillingMatchesContentByteAtAnyOffset)
{
    // The run of 300 bytes from 0xFFFFFFFC passes 2^32 after four bytes, and the last offset lies
    // above the largest signed 64-bit value, so offsets wider than 32 bits and past the signed
    // range are exercised.
    for (const std::uint64_t offset : {0ull, 1ull, 8388607ull, 0xFFFFFFFFull - 3, 0x8000000000000005ull}) {
        std::uint8_t filled[300];
        test_content::fill_content(offset, filled, sizeof filled);
        for (std::size_t k = 0; k < sizeof filled; ++k)
            ASSERT_EQ(filled[k], test_content::content_byte(offset + k)) << "offset " << offset << " + " << k;
    }
}

TEST_F(UpdateServer, ServesByteRangesOfGeneratedAndStaticFiles)
{
    // The static file starts at content byte 5000, so its expected bytes are cut from this string
    // and not from offset 0 as for the generated files.
    const std::string static_bytes = expected_content(5000, 1000);
    std::filesystem::create_directories(server_.dir + "/static");
    std::ofstream(server_.dir + "/static/sample.exe", std::ios::binary) << static_bytes;

    struct Case {
        std::string path;
        std::string range;  // empty: no range header
        long status;
        std::optional<std::string> content_range;
        std::uint64_t first;   // offset of the body's first byte in the file
        std::size_t length;
    };
    // Ends are inclusive, so a length is last - first + 1: 2097160 - 1048570 + 1 is 1048591. An
    // end past the file is cut to its last byte, as in 995-2000, which leaves 5 bytes.
    const Case cases[] = {
        {"/files/1000.bin", "", 200, std::nullopt, 0, 1000},
        {"/files/1000.bin", "bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
        {"/files/1000.bin", "bytes=10-19", 206, "bytes 10-19/1000", 10, 10},
        {"/files/1000.bin", "bytes=990-", 206, "bytes 990-999/1000", 990, 10},
        {"/files/1000.bin", "bytes=995-2000", 206, "bytes 995-999/1000", 995, 5},
        {"/files/1000.bin", "bytes=-4", 206, "bytes 996-999/1000", 996, 4},
        {"/files/1000.bin", "bytes=1000-", 416, "bytes */1000", 0, 0},
        {"/files/1000.bin", "bytes=5-3", 200, std::nullopt, 0, 1000},       // invalid: ignored
        {"/files/1000.bin", "bytes=0-1,5-6", 200, std::nullopt, 0, 1000},  // several: ignored
        {"/files/0.bin", "bytes=0-0", 416, "bytes */0", 0, 0},
        {"/files/3000000.bin", "bytes=1048570-2097160", 206, "bytes 1048570-2097160/3000000", 1048570, 1048591},
        {"/static/sample.exe", "", 200, std::nullopt, 0, 1000},
        {"/static/sample.exe", "bytes=100-199", 206, "bytes 100-199/1000", 100, 100},
        {"/static/missing.exe", "", 404, std::nullopt, 0, 0},
        {"/files/ten.bin", "", 404, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.range);
        RequestOptions options;
        if (!c.range.empty())
            options.headers.push_back("Range: " + c.range);
        const Response response = get(c.path, options);
        ASSERT_EQ(response.code, CURLE_OK);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("content-range"), c.content_range);
        // This holds for the error answers as well, whatever body they carry; the content itself
        // is compared for 200 and 206.
        EXPECT_EQ(response.header("content-length"), std::to_string(response.body.size()));
        if (c.status == 200 || c.status == 206) {
            const std::string expected = c.path.starts_with("/static/") ? static_bytes.substr(c.first, c.length)
                                                                        : expected_content(c.first, c.length);
            // Comparing through EXPECT_TRUE keeps a failure from printing the binary bodies, which
            // run to a megabyte here.
            EXPECT_TRUE(response.body == expected) << "body differs, " << response.body.size() << " bytes";
        }
    }
}

TEST_F(UpdateServer, KeepsConnectionsOpenUnlessTheClientAsksToClose)
{
    // One client serves the whole test, because the open connection lives in its curl handle. Its
    // first request has to open one.
    Client client(server_);
    ASSERT_EQ(client.get("/files/10.bin").new_connections, 1);
    const Response second = client.get("/files/20.bin", {.headers = {"Range: bytes=5-9"}});
    EXPECT_EQ(second.status, 206);
    EXPECT_EQ(second.new_connections, 0) << "the second request did not reuse the connection";

    const Response closing = client.get("/files/10.bin", {.headers = {"Connection: close"}});
    EXPECT_EQ(closing.status, 200);
    EXPECT_EQ(closing.header("connection"), "close");
    EXPECT_EQ(client.get("/files/10.bin").new_connections, 1);
}

TEST_F(UpdateServer, CutsOrClosesConnectionsAsAsked)
{
    struct Case {
        std::string rule;  // empty: no rule
        std::string connection_header;
        bool close_notify;
        std::size_t body_bytes;
    };
    // A dropped body ends without close_notify even when the client asked to close; an ordinary
    // close sends it, also when no content-length marks the end.
    const Case cases[] = {
        {"drop_after=100", "", false, 100},
        {"drop_after=100", "Connection: close\r\n", false, 100},
        {"no_content_length=1", "", true, 1000},
        {"", "Connection: close\r\n", true, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule + " " + c.connection_header);
        control("/_control/reset");
        if (!c.rule.empty())
            control("/_control/rule?path=/files/1000.bin&" + c.rule);
        // connection_header brings its own CRLF, so the last CRLF is the empty line that ends the
        // head in either case.
        const RawExchange exchange = exchange_raw(
            server_, "GET /files/1000.bin HTTP/1.1\r\nHost: localhost\r\n" + c.connection_header + "\r\n");
        const std::size_t head_end = exchange.received.find("\r\n\r\n");
        ASSERT_NE(head_end, std::string::npos) << exchange.received;
        EXPECT_EQ(exchange.received.size() - head_end - 4, c.body_bytes);
        EXPECT_EQ(exchange.close_notify, c.close_notify);
    }
}

// A request's target may be the whole address, as clients behind a proxy send it.
TEST_F(UpdateServer, RequestTargetInEitherForm)
{
    // The last target has neither a leading slash nor a scheme and is refused; the one before it
    // shows an upper-case scheme, no port and a query.
    const struct {
        std::string target;
        std::string status_line;
    } cases[] = {
        {"/files/10.bin", "HTTP/1.1 200 OK"},
        {"https://localhost:" + std::to_string(server_.port) + "/files/10.bin", "HTTP/1.1 200 OK"},
        {"HTTPS://localhost/files/10.bin?x=1", "HTTP/1.1 200 OK"},
        {"files/10.bin", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const RawExchange exchange =
            exchange_raw(server_, "GET " + c.target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(exchange.received.substr(0, exchange.received.find("\r\n")), c.status_line);
    }
}

// One rule, one request of /files/1000.bin, and what the client gets.
struct RuleCase {
    std::string rule;   // the query of /_control/rule, after "path=/files/1000.bin&"
    std::string range;  // empty: no range header
    CURLcode code;
    std::string status_line;
    std::map<std::string, std::optional<std::string>> headers;  // nullopt: must be absent
    std::uint64_t first;                                        // the body is the content from here…
    std::size_t length;                                         // …this long
    // A lower bound alone, since a busy machine can make an answer slower but a delay cannot end
    // early.
    double min_seconds = 0;
};

TEST_F(UpdateServer, RulesBendTheAnswer)
{
    const std::nullopt_t absent = std::nullopt;
    // Under some rules head and body disagree: shift_range=100 announces bytes 100-109 but sends
    // the content from 0, content_offset=7 announces 0-9 but sends it from 7, and extra=5 sends 15
    // bytes under a range of 10. long_range and short_range move the announced end along with the
    // length. range_from and range=none restrict which requests a rule meets, so each comes with a
    // request that matches and one that does not.
    const RuleCase cases[] = {
        {"status=503", "", CURLE_OK, "HTTP/1.1 503 Service Unavailable", {{"content-length", "0"}}, 0, 0},
        {"status=204", "", CURLE_OK, "HTTP/1.1 204 No Content", {{"content-length", absent}}, 0, 0},
        {"status=404", "bytes=0-0", CURLE_OK, "HTTP/1.1 404 Not Found", {{"content-range", absent}}, 0, 0},
        {"ignore_range=1", "bytes=0-0", CURLE_OK, "HTTP/1.1 200 OK", {{"content-range", absent}}, 0, 1000},
        {"total=star", "bytes=0-9", CURLE_OK, "HTTP/1.1 206 Partial Content", {{"content-range", "bytes 0-9/*"}}, 0, 10},
        {"no_content_range=1", "bytes=0-9", CURLE_OK, "HTTP/1.1 206 Partial Content", {{"content-range", absent}}, 0, 10},
        {"no_content_length=1", "", CURLE_OK, "HTTP/1.1 200 OK", {{"content-length", absent}, {"connection", "close"}}, 0, 1000},
        {"extra=5", "bytes=0-9", CURLE_OK, "HTTP/1.1 206 Partial Content",
         {{"content-range", "bytes 0-9/1000"}, {"content-length", "15"}}, 0, 15},
        {"drop_after=100", "", CURLE_PARTIAL_FILE, "HTTP/1.1 200 OK", {{"content-length", "1000"}}, 0, 100},
        {"drop_after=100", "bytes=500-", CURLE_PARTIAL_FILE, "HTTP/1.1 206 Partial Content", {}, 500, 100},
        {"range_from=8&status=500", "bytes=8-15", CURLE_OK, "HTTP/1.1 500 Internal Server Error", {}, 0, 0},
        {"range_from=8&status=500", "bytes=0-7", CURLE_OK, "HTTP/1.1 206 Partial Content", {}, 0, 8},
        {"range=none&status=500", "", CURLE_OK, "HTTP/1.1 500 Internal Server Error", {}, 0, 0},
        {"range=none&status=500", "bytes=0-7", CURLE_OK, "HTTP/1.1 206 Partial Content", {}, 0, 8},
        {"stall_head=300", "", CURLE_OK, "HTTP/1.1 200 OK", {}, 0, 1000, 0.3},
        {"stall_after=10&stall_ms=300", "", CURLE_OK, "HTTP/1.1 200 OK", {}, 0, 1000, 0.3},
        // 1,000 bytes at 2,000 per second: the last of twenty 50-byte pieces is due at 0.475 s.
        {"rate=2000", "", CURLE_OK, "HTTP/1.1 200 OK", {}, 0, 1000, 0.45},
        {"shift_range=100", "bytes=0-9", CURLE_OK, "HTTP/1.1 206 Partial Content",
         {{"content-range", "bytes 100-109/1000"}, {"content-length", "10"}}, 0, 10},
        {"long_range=5", "bytes=0-9", CURLE_OK, "HTTP/1.1 206 Partial Content",
         {{"content-range", "bytes 0-14/1000"}, {"content-length", "15"}}, 0, 15},
        {"short_range=4", "bytes=0-9", CURLE_OK, "HTTP/1.1 206 Partial Content",
         {{"content-range", "bytes 0-5/1000"}, {"content-length", "6"}}, 0, 6},
        {"pad_headers=1", "bytes=0-9", CURLE_OK, "HTTP/1.1 206 Partial Content",
         {{"content-range", "bytes 0-9/1000 "}, {"content-length", "10 "}}, 0, 10},
        {"etag=%22v1%22&last_modified=Tue,%2001%20Jul%202025%2010:00:00%20GMT", "", CURLE_OK, "HTTP/1.1 200 OK",
         {{"etag", "\"v1\""}, {"last-modified", "Tue, 01 Jul 2025 10:00:00 GMT"}, {"date", absent}}, 0, 1000},
        {"date=Tue,%2001%20Jul%202025%2010:00:01%20GMT", "bytes=0-9", CURLE_OK, "HTTP/1.1 206 Partial Content",
         {{"date", "Tue, 01 Jul 2025 10:00:01 GMT"}}, 0, 10},
        {"content_offset=7", "bytes=0-9", CURLE_OK, "HTTP/1.1 206 Partial Content",
         {{"content-range", "bytes 0-9/1000"}}, 7, 10},
        {"many_headers=3", "", CURLE_OK, "HTTP/1.1 200 OK", {{"x-filler-2", std::string(40, 'f')}}, 0, 1000},
        // A head of about 130 bytes, 5 ms apart.
        {"trickle_head=5", "", CURLE_OK, "HTTP/1.1 200 OK", {}, 0, 1000, 0.5},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.rule + " " + c.range);
        // Without the reset the rule of the previous case would still stand and could answer
        // first.
        control("/_control/reset");
        control("/_control/rule?path=/files/1000.bin&" + c.rule);
        RequestOptions options;
        if (!c.range.empty())
            options.headers.push_back("Range: " + c.range);
        const Response response = get("/files/1000.bin", options);
        EXPECT_EQ(response.code, c.code) << curl_easy_strerror(response.code);
        EXPECT_EQ(response.status_line, c.status_line);
        for (const auto& [name, value] : c.headers)
            EXPECT_EQ(response.header(name), value) << name;
        EXPECT_TRUE(response.body == expected_content(c.first, c.length)) << "body of " << response.body.size() << " bytes";
        EXPECT_GE(response.seconds, c.min_seconds);
    }
}

TEST_F(UpdateServer, IfRangeNamesTheVersionARangeIsServedFor)
{
    // The range is granted when If-Range equals the file's current etag or last-modified text;
    // otherwise the whole 1000 bytes come with 200. ignore_if_range=1 grants it despite the
    // mismatch.
    const struct {
        std::string rule;
        std::string if_range;
        std::string status_line;
        std::size_t length;
    } cases[] = {
        {"etag=%22v1%22", "\"v1\"", "HTTP/1.1 206 Partial Content", 10},
        {"etag=%22v2%22", "\"v1\"", "HTTP/1.1 200 OK", 1000},
        {"etag=%22v2%22&ignore_if_range=1", "\"v1\"", "HTTP/1.1 206 Partial Content", 10},
        {"last_modified=Tue", "Tue", "HTTP/1.1 206 Partial Content", 10},
        {"last_modified=Wed", "Tue", "HTTP/1.1 200 OK", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        control("/_control/reset");
        control("/_control/rule?path=/files/1000.bin&" + c.rule);
        RequestOptions options;
        options.headers = {"Range: bytes=0-9", "If-Range: " + c.if_range};
        const Response response = get("/files/1000.bin", options);
        EXPECT_EQ(response.status_line, c.status_line);
        EXPECT_TRUE(response.body == expected_content(0, c.length));
    }
}

// A rule's text goes into the head byte for byte: the way tests send a head
// with a bare CR or a NUL.
TEST_F(UpdateServer, RuleTextsGoOutAsGiven)
{
    // %0D and %00 are decoded to a CR and a NUL, so the etag line carries a bare CR followed by
    // what looks like another header.
    control("/_control/rule?path=/files/10.bin&etag=%22a%22%0DX-Evil:%201&date=%00");
    const RawExchange exchange =
        exchange_raw(server_, "GET /files/10.bin HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_NE(exchange.received.find("\r\netag: \"a\"\rX-Evil: 1\r\n"), std::string::npos) << exchange.received;
    // The length 11 is given because a std::string made from the literal alone would stop at the
    // NUL.
    EXPECT_NE(exchange.received.find(std::string("\r\ndate: \0\r\n", 11)), std::string::npos);
}

TEST_F(UpdateServer, EndlessBodyGoesOnUntilTheClientLeaves)
{
    control("/_control/rule?path=/files/1000.bin&endless=1");
    RequestOptions options;
    // The timeout is what ends this transfer, so CURLE_OPERATION_TIMEDOUT is the passing result.
    options.timeout_ms = 500;
    const Response response = get("/files/1000.bin", options);
    EXPECT_EQ(response.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(response.header("content-length"), std::nullopt);
    EXPECT_GT(response.body.size(), 1000u);
    EXPECT_TRUE(response.body == expected_content(0, response.body.size()));
}

TEST_F(UpdateServer, StallHeadZeroHoldsTheAnswerUntilTheClientGivesUp)
{
    // stall_head=0 waits without end rather than for no time; times=1 spends the rule on the first
    // request, so the next one is answered normally.
    control("/_control/rule?path=/files/*&stall_head=0&times=1");
    RequestOptions impatient;
    impatient.timeout_ms = 500;
    const Response stalled = get("/files/10.bin", impatient);
    EXPECT_EQ(stalled.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(stalled.status, 0) << "a head arrived";
    EXPECT_EQ(get("/files/10.bin").status, 200);
}

// The answers of one rule share a budget: together they send that many body
// bytes, then hold until their clients give up (a test's kill then lands
// mid-download).
TEST_F(UpdateServer, HoldAfterHoldsTheRulesAnswersTogether)
{
    // The first answer uses 200000 of the 300000 bytes, which leaves 100000 for the second before
    // it is held.
    control("/_control/rule?path=/files/1000000.bin&hold_after=300000");
    const Response first = get("/files/1000000.bin", {.headers = {"range: bytes=0-199999"}});
    EXPECT_EQ(first.code, CURLE_OK);
    EXPECT_EQ(first.body.size(), 200000u);
    RequestOptions impatient;
    impatient.timeout_ms = 1000;
    const Response second = get("/files/1000000.bin", impatient);
    EXPECT_EQ(second.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(second.body.size(), 100000u);
    EXPECT_TRUE(second.body == expected_content(0, 100000));
    EXPECT_EQ(get("/files/10.bin").status, 200) << "answers of other rules are not held";
}

TEST_F(UpdateServer, CountsTheBodyBytesItSendsSinceTheReset)
{
    get("/files/1000.bin");
    get("/files/5000.bin", {.headers = {"range: bytes=100-199"}});
    // A dropped answer counts with the bytes that were sent, 700, and not with the 2000 of its
    // file.
    control("/_control/rule?path=/files/2000.bin&drop_after=700");
    get("/files/2000.bin");
    EXPECT_EQ(get("/_control/bytes").body, "1800\n");  // 1000 + 100 + 700; the control answers are not counted
    control("/_control/reset");
    EXPECT_EQ(get("/_control/bytes").body, "0\n");
}

TEST_F(UpdateServer, RulesApplyInOrderUntilTheirTimesAreSpent)
{
    // The first matching rule with times left answers, and a rule passed over is not used up.
    // Requests 1 and 2 spend the 503 rule, the third the 404 rule, the fourth falls to the 410
    // rule; /files/20.bin does not match /files/1* and gets 200.
    control("/_control/rule?path=/files/*&status=503&times=2");
    control("/_control/rule?path=/files/10.bin&status=404&times=1");
    control("/_control/rule?path=/files/1*&status=410");
    const std::pair<std::string, long> expected[] = {
        {"/files/10.bin", 503}, {"/files/10.bin", 503}, {"/files/10.bin", 404},
        {"/files/10.bin", 410}, {"/files/20.bin", 200}, {"/files/100.bin", 410},
    };
    for (const auto& [path, status] : expected)
        EXPECT_EQ(get(path).status, status) << path;
}

TEST_F(UpdateServer, RedirectsCountTheirHops)
{
    control("/_control/rule?path=/files/100.bin&redirect=3");
    RequestOptions following;
    following.follow_redirects = true;
    const Response followed = get("/files/100.bin", following);
    EXPECT_EQ(followed.code, CURLE_OK);
    EXPECT_EQ(followed.redirects, 3);
    EXPECT_EQ(followed.status, 200);
    EXPECT_TRUE(followed.body == expected_content(0, 100));

    // The hop query parameter counts the redirects: hop=0 is sent on to hop=1, which with
    // redirect=1 is the last and gets the file.
    control("/_control/rule?path=/files/200.bin&redirect=1&redirect_scheme=http");
    const Response to_http = get("/files/200.bin?hop=0");
    EXPECT_EQ(to_http.status_line, "HTTP/1.1 302 Found");
    EXPECT_EQ(to_http.header("location"), "http://localhost:" + std::to_string(server_.port) + "/files/200.bin?hop=1");
    EXPECT_EQ(get("/files/200.bin?hop=1").status, 200);
}

TEST_F(UpdateServer, RecordsRequestsAsSentAndNothingOfTheControl)
{
    // "Accept:" removes libcurl's own Accept header, so the recorded head holds just Host and the
    // lines given here, with their letter case kept.
    const RequestOptions options{.headers = {"Accept:", "X-Mixed-Case: Value 1", "range: bytes=0-0"}};
    get("/files/10.bin", options);
    control("/_control/rule?path=/files/*&status=404");
    get("/nothing/here?x=1", options);

    const std::string host = "Host: localhost:" + std::to_string(server_.port) + "\r\n";
    const std::string headers = "X-Mixed-Case: Value 1\r\nrange: bytes=0-0\r\n\r\n";
    EXPECT_EQ(get("/_control/requests").body, "GET /files/10.bin HTTP/1.1\r\n" + host + headers +
                                                   "GET /nothing/here?x=1 HTTP/1.1\r\n" + host + headers);
    control("/_control/reset");
    EXPECT_EQ(get("/_control/requests").body, "");
}

TEST_F(UpdateServer, CountsTheConnectionsThatCarriedRequests)
{
    // The three counted are the first client's, the second's, and the one the first opens after
    // its close.
    Client first(server_), second(server_);
    first.get("/files/10.bin");
    first.get("/files/20.bin");  // the same connection
    second.get("/files/10.bin");
    first.get("/files/10.bin", {.headers = {"Connection: close"}});
    first.get("/files/10.bin");  // a new one after the close
    // Control requests, this one's own included, open connections that never count.
    EXPECT_EQ(get("/_control/connections").body, "3\n");
    control("/_control/reset");
    EXPECT_EQ(get("/_control/connections").body, "0\n");
}

TEST_F(UpdateServer, ManifestNamesTheInstallerUnlessOverridden)
{
    const std::string port = std::to_string(server_.port);
    const auto manifest = [](const std::string& url) {
        return R"({"success":true,"data":{"windows":{"url":")" + url + R"("}}})";
    };
    const Response standard = get("/api/desktop/version");
    EXPECT_EQ(standard.status, 200);
    EXPECT_EQ(standard.body, manifest("https://localhost:" + port + "/static/installer.exe"));

    // The value decodes to a text with two quotation marks, which must come out escaped in the
    // JSON. A body given through body= is sent as it is.
    control("/_control/manifest?url=https%3A%2F%2Fhost%2Fa%20%22b%22.exe");
    EXPECT_EQ(get("/api/desktop/version").body, manifest(R"(https://host/a \"b\".exe)"));

    control("/_control/manifest?body=%7B%22success%22%3Afalse%7D&status=503");
    const Response replaced = get("/api/desktop/version");
    EXPECT_EQ(replaced.status_line, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(replaced.body, R"({"success":false})");

    control("/_control/reset");
    EXPECT_EQ(get("/api/desktop/version").body, manifest("https://localhost:" + port + "/static/installer.exe"));
}

TEST_F(UpdateServer, RefusesRulesItDoesNotUnderstand)
{
    // The requests go through get because control insists on 200. stall_after is refused here for
    // want of stall_ms; RulesBendTheAnswer uses the two together.
    for (const char* query : {"path=/x&bogus=1", "status=500", "path=/x&status=abc", "path=/x&stall_after=5",
                              "path=/x&redirect_scheme=ftp", "path=/x&range=some"}) {
        EXPECT_EQ(get(std::string("/_control/rule?") + query).status, 400) << query;
    }
}

}  // namespace
}  // namespace corvane::test_server
