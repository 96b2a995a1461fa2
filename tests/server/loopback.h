// Plain sockets on 127.0.0.1 for the tests' small helper programs (the proxy,
// the delaying relay).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "unique_fd.h"

namespace corvane::test_server {

// Sends every byte; false when the peer went away.
bool send_all(int fd, std::string_view bytes);

// A connection to 127.0.0.1:port; invalid when refused.
UniqueFd connect_loopback(uint16_t port);

// A socket listening on a free port of 127.0.0.1, the port written to
// `port_file` (whole, by a rename, so a waiting script never reads half);
// invalid when it cannot listen.
UniqueFd listen_on_free_port(const std::string& port_file);

}  // namespace corvane::test_server
