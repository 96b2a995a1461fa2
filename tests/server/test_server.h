// How a test finds an update server that a CTest fixture started: the
// fixture's state folder holds the port (file "port") and the test CA that
// signed the server's certificate (certs/ca.pem). CMake passes the folder of
// the build's own server as CORVANE_TEST_SERVER_DIR; for the Windows tests it
// is the same folder seen through Wine's Z: drive.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace corvane::test_server {

struct TestServer {
    std::string dir;
    int port = 0;  // 0 when no server has been started in `dir`
    std::string ca_file;

    // "https://localhost:PORT" + path. Always localhost, never 127.0.0.1:
    // under Wine an address given as an IP fails the certificate name check.
    std::string url(std::string_view path) const
    {
        return "https://localhost:" + std::to_string(port) + std::string(path);
    }
};

inline TestServer find_test_server(const std::string& dir)
{
    TestServer server{dir, 0, dir + "/certs/ca.pem"};
    std::ifstream(dir + "/port") >> server.port;
    return server;
}

#ifdef CORVANE_TEST_SERVER_DIR
// The server of the `update_server` fixture.
inline TestServer find_test_server()
{
    return find_test_server(CORVANE_TEST_SERVER_DIR);
}
#endif

}  // namespace corvane::test_server
