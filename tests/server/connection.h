// One client connection from handshake to close: requests are read and
// answered in turn for as long as both sides keep the connection open.
#pragma once

#include <openssl/ssl.h>

#include "answer.h"

namespace corvane::test_server {

// Serves the connection on `socket_fd` (which stays the caller's to close)
// until it ends; returns early when `stop_fd` becomes readable during a wait.
void serve_connection(SSL_CTX* tls, int socket_fd, int stop_fd, Site& site);

}  // namespace corvane::test_server
