// How the update server answers one request: the resource it names, the
// reply a matching fault rule turns that into, and sending it the way the
// rule asks (stalls, cuts, rate caps).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control_state.h"
#include "http_message.h"
#include "tls_connection.h"
#include "unique_fd.h"

namespace corvane::test_server {

// What the answers depend on besides the request.
struct Site {
    int port = 0;
    std::string static_dir;  // empty: every /static/ request is 404
    std::uint64_t rate = 0;  // body bytes per second per connection; 0: no cap
    ControlState control;
};

// How a connection goes on after an answer.
enum class Ending {
    KeepOpen,
    CloseCleanly,  // close_notify, then close
    Cut,           // close without close_notify (or the client is gone already)
};

// Spaces the pieces of one or more bodies so that together they leave at no
// more than `rate` bytes per second (no cap when 0): a piece goes out when its
// last byte is due, counted from the first piece, so no body ends early.
class Pacer {
public:
    explicit Pacer(std::uint64_t rate) : rate_(rate) {}

    std::size_t piece_size() const;

    // Waits until a further `piece` bytes are due; false when the client
    // left meanwhile.
    bool wait_turn(TlsConnection& connection, std::uint64_t piece);

private:
    std::uint64_t rate_;
    std::uint64_t sent_ = 0;
    std::optional<std::chrono::steady_clock::time_point> start_;
};

// `connection_pacer` carries the site's rate across the connection's answers.
Ending answer_request(const Request& request, TlsConnection& connection, Site& site, Pacer& connection_pacer);

// The bytes of a body, wherever they come from.
struct Body {
    enum class Source { Text, Generated, File };
    Source source = Source::Text;
    std::string text;
    UniqueFd file;
    std::uint64_t size = 0;

    // `length` bytes from `offset` into `out`; past the end of a text or a file
    // the bytes are zero (only a rule's extra bytes reach there). False when
    // the file cannot be read.
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t length) const;
};

struct Resource {
    int status = 200;
    std::string content_type;
    Body body;
    bool ranges = false;  // served in byte ranges
};

struct Reply {
    int status = 200;
    std::vector<Header> headers;  // besides content-length and connection
    std::optional<std::uint64_t> content_length;
    std::uint64_t body_offset = 0;
    std::uint64_t body_length = 0;
    bool close = false;  // close the connection after the body
    bool pad_headers = false;          // a blank after every header value
    std::uint64_t filler_headers = 0;  // header lines of no meaning before the others
};

// The reply to `request` for `resource`, as `rule` (if any) bends it.
Reply plan_reply(const Request& request, const Resource& resource, const Rule* rule, int port);

}  // namespace corvane::test_server
