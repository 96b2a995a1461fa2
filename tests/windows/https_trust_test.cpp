// WinHTTP under Wine trusts the test CA that the Wine session imported, and
// only that CA: the update_server fixture's server answers over HTTPS, while
// a server whose certificate another CA signed is refused during the
// handshake. Plain WinHTTP, no product code: this proves the test setup.
#include <gtest/gtest.h>

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <string>

#include "content.h"
#include "test_server.h"

namespace corvane::testing {
namespace {

struct InternetClose {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using UniqueInternet = std::unique_ptr<void, InternetClose>;

struct Fetched {
    DWORD error = 0;  // of the first call that failed; 0 when all succeeded
    DWORD status = 0;
    std::string body;
};

// Waits for each step at most this long; a silent server must not hang the test.
constexpr int TIMEOUT_MS = 15000;

bool read_body(HINTERNET request, std::string& body)
{
    while (true) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available))
            return false;
        if (available == 0)
            return true;
        std::string piece(available, '\0');
        DWORD read = 0;
        if (!WinHttpReadData(request, piece.data(), available, &read))
            return false;
        body.append(piece, 0, read);
    }
}

// GET https://localhost:<port><path> with the system's trusted roots.
Fetched fetch(int port, const wchar_t* path)
{
    Fetched fetched;
    UniqueInternet session(WinHttpOpen(L"CorvaneTests", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session || !WinHttpSetTimeouts(session.get(), TIMEOUT_MS, TIMEOUT_MS, TIMEOUT_MS, TIMEOUT_MS)) {
        fetched.error = GetLastError();
        return fetched;
    }
    UniqueInternet connection(WinHttpConnect(session.get(), L"localhost", static_cast<INTERNET_PORT>(port), 0));
    UniqueInternet request(connection ? WinHttpOpenRequest(connection.get(), L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                                           WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE)
                                      : nullptr);
    DWORD receive_timeout = TIMEOUT_MS;
    DWORD status_size = sizeof fetched.status;
    if (!request ||
        !WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive_timeout,
                          sizeof receive_timeout) ||
        !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr) ||
        !WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &fetched.status, &status_size, WINHTTP_NO_HEADER_INDEX) ||
        !read_body(request.get(), fetched.body))
        fetched.error = GetLastError();
    return fetched;
}

std::string expected_content(std::size_t length)
{
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i)
        bytes += static_cast<char>(test_content::content_byte(i));
    return bytes;
}

TEST(HttpsTrust, ImportedTestCaIsTrusted)
{
    const test_server::TestServer server = test_server::find_test_server();
    ASSERT_NE(server.port, 0) << "no port in " << server.dir;
    const Fetched fetched = fetch(server.port, L"/files/16.bin");
    EXPECT_EQ(fetched.error, 0u);
    EXPECT_EQ(fetched.status, 200u);
    EXPECT_EQ(fetched.body, expected_content(16));
}

TEST(HttpsTrust, CertificateOfAnotherCaIsRefused)
{
    const test_server::TestServer server = test_server::find_test_server(CORVANE_UNTRUSTED_SERVER_DIR);
    ASSERT_NE(server.port, 0) << "no port in " << server.dir;
    const Fetched fetched = fetch(server.port, L"/files/16.bin");
    EXPECT_EQ(fetched.error, static_cast<DWORD>(ERROR_WINHTTP_SECURE_CHANNEL_ERROR));
    EXPECT_EQ(fetched.status, 0u);
}

}  // namespace
}  // namespace corvane::testing
