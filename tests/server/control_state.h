// What tests change through /_control/: the fault rules, the manifest answer
// and the record of requests. One object per server, shared by every
// connection thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_message.h"

namespace corvane::test_server {

// One rule of /_control/rule: which requests it matches and how the answer
// to them misbehaves.
struct Rule {
    // Matching.
    std::string path;                         // exact, or a prefix when it ends with '*'
    std::optional<std::uint64_t> range_from;  // the range header starts at this byte
    bool range_none = false;                  // the request has no range header
    std::optional<std::uint64_t> times;       // matches left; unlimited without

    // Actions.
    std::optional<int> status;                // that status with an empty body
    std::optional<std::uint64_t> drop_after;  // body bytes before the connection is cut
    std::optional<std::uint64_t> stall_head_ms;  // 0: until the client goes away
    std::optional<std::uint64_t> stall_after;    // body bytes before the pause…
    std::uint64_t stall_ms = 0;                  // …of this length
    bool ignore_range = false;
    bool total_star = false;
    bool no_content_range = false;
    bool no_content_length = false;
    std::optional<std::uint64_t> redirect_hops;
    bool redirect_to_http = false;
    std::optional<std::uint64_t> rate;  // body bytes per second on this connection
    std::uint64_t extra = 0;            // bytes a 206 carries beyond the range
    std::uint64_t shift_range = 0;      // the content-range names bytes this much further on
    std::uint64_t long_range = 0;       // the content-range and the body run this much past the range
    std::uint64_t short_range = 0;      // the content-range and the body end this much before the range does
    bool pad_headers = false;           // every header value ends with a blank
    std::optional<std::string> etag;    // sent, and compared with if-range
    std::optional<std::string> last_modified;  // likewise when there is no etag
    std::optional<std::string> date;           // sent as the answer's date
    bool ignore_if_range = false;       // ranges served whatever if-range says
    std::uint64_t content_offset = 0;   // the body is the file's bytes from this far on: another version
    std::optional<std::uint64_t> trickle_head_ms;  // the head one byte at a time, this far apart
    bool endless = false;               // no content-length, and the body never ends
    std::uint64_t many_headers = 0;     // filler header lines before the real ones
    // The answers to the matching requests send this many body bytes between
    // them, then hold until their clients go away.
    std::optional<std::uint64_t> hold_after;
    std::shared_ptr<std::atomic<std::uint64_t>> held_budget_used = std::make_shared<std::atomic<std::uint64_t>>(0);
};

struct ParsedRule {
    std::optional<Rule> rule;
    std::string error;  // why there is no rule
};

// Reads the query of /_control/rule. Unknown fields and malformed values are
// errors, so a typing mistake in a test fails loudly instead of matching nothing.
ParsedRule parse_rule(std::string_view query);

struct ManifestAnswer {
    int status = 200;
    std::string body;
};

class ControlState {
public:
    // Forgets rules, manifest overrides, recorded requests and counted connections.
    void reset();
    void add_rule(Rule rule);
    // The first live rule that matches the request, counted as used; nullopt
    // when none matches.
    std::optional<Rule> take_rule(const Request& request);

    void record(const Request& request);
    std::string recorded() const;  // every recorded head, in arrival order

    // A connection carried its first request other than a control request.
    void count_connection() { ++connections_; }
    std::uint64_t connections() const { return connections_.load(); }  // counted since the last reset
    // Body bytes sent in answers to recorded requests.
    void count_body_bytes(std::uint64_t bytes) { body_bytes_ += bytes; }
    std::uint64_t body_bytes() const { return body_bytes_.load(); }

    void set_manifest_url(std::string url);
    void set_manifest_answer(int status, std::string body);
    // The answer of the version endpoint; `default_url` names the installer
    // unless a test replaced it.
    ManifestAnswer manifest(const std::string& default_url) const;

private:
    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::string recorded_;
    std::optional<std::string> manifest_url_;
    std::optional<ManifestAnswer> manifest_answer_;
    std::atomic<std::uint64_t> connections_{0};
    std::atomic<std::uint64_t> body_bytes_{0};
};

}  // namespace corvane::test_server
