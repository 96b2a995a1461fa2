/*
 * Answers HTTP requests for a test server that can be told to misbehave. A normal request is
 * recorded, may pick up a rule, is mapped to a resource, turned into a planned reply and then
 * sent; the rule can bend both the plan (status, ranges, headers) and the sending (stalls, drops,
 * pace). Requests under /_control/ take a separate way that sets up or reads the shared control
 * state. Each answer ends in a value telling the caller whether to keep the connection, close it
 * cleanly or cut it.
 */
#include "answer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "content.h"

namespace corvane::test_server {

namespace {

// Large enough that TLS records stay full and the loop costs nothing next to
// the encryption.
constexpr std::size_t PIECE_SIZE = 256 * 1024;

bool bodiless(int status)
{
    // These statuses carry neither a body nor, through set_empty_body, a content-length header.
    return status < 200 || status == 204 || status == 304;
}

Resource text_resource(int status, std::string text, std::string content_type = "text/plain")
{
    Resource resource;
    resource.status = status;
    resource.content_type = std::move(content_type);
    // The size has to be taken before the next line moves the text away.
    resource.body.size = text.size();
    resource.body.text = std::move(text);
    return resource;
}

Resource not_found()
{
    return text_resource(404, "not found\n");
}

// "/files/<N>.bin": N bytes of generated content.
std::optional<Resource> generated_file(const std::string& path)
{
    constexpr std::string_view PREFIX = "/files/", SUFFIX = ".bin";
    // The prefix ends in a slash and the suffix starts with a dot, so they cannot overlap and the
    // length below cannot wrap. For "/files/1024.bin" it is 15 - 7 - 4 = 4, which leaves "1024".
    if (!path.starts_with(PREFIX) || !path.ends_with(SUFFIX))
        return std::nullopt;
    const std::optional<std::uint64_t> size =
        parse_decimal(std::string_view(path).substr(PREFIX.size(), path.size() - PREFIX.size() - SUFFIX.size()));
    if (!size)
        return std::nullopt;
    Resource resource;
    resource.content_type = "application/octet-stream";
    resource.body.source = Body::Source::Generated;
    resource.body.size = *size;
    resource.ranges = true;
    return resource;
}

// "/static/<name>": a regular file straight inside the static folder; names
// that could climb out of it are simply not found.
Resource static_file(const std::string& name, const std::string& static_dir)
{
    // The name arrives percent-decoded, so an encoded slash is caught here as a slash. An empty
    // static_dir turns the folder off.
    if (static_dir.empty() || name.empty() || name.starts_with('.') || name.find('/') != std::string::npos)
        return not_found();
    UniqueFd file(::open((static_dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info{};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return not_found();
    Resource resource;
    // A certificate revocation list is fetched by clients that check the type.
    resource.content_type = name.ends_with(".crl") ? "application/pkix-crl" : "application/octet-stream";
    resource.body.source = Body::Source::File;
    // The open descriptor moves into the resource, which must outlive the sending, as the body is
    // read from it piece by piece.
    resource.body.file = std::move(file);
    resource.body.size = static_cast<std::uint64_t>(info.st_size);
    resource.ranges = true;
    return resource;
}

Resource find_resource(const Request& request, Site& site)
{
    if (request.method != "GET" && request.method != "HEAD")
        return text_resource(405, "only GET and HEAD\n");
    if (request.path == "/api/desktop/version") {
        const std::string installer = "https://localhost:" + std::to_string(site.port) + "/static/installer.exe";
        ManifestAnswer manifest = site.control.manifest(installer);
        return text_resource(manifest.status, std::move(manifest.body), "application/json");
    }
    if (std::optional<Resource> generated = generated_file(request.path))
        return std::move(*generated);
    constexpr std::string_view STATIC = "/static/";
    if (request.path.starts_with(STATIC))
        return static_file(percent_decode(std::string_view(request.path).substr(STATIC.size())), site.static_dir);
    return not_found();
}

// The first hop field counts; a missing or unreadable one is 0, the start of a redirect chain.
std::uint64_t hop_of(const Request& request)
{
    for (const auto& [name, value] : parse_query(request.query)) {
        if (name == "hop")
            return parse_decimal(value).value_or(0);
    }
    return 0;
}

void set_empty_body(Reply& reply, int status)
{
    reply.status = status;
    reply.body_offset = reply.body_length = 0;
    // An unset content_length leaves the header out, while 0 announces an empty body; a 204 gets
    // the former, a 404 the latter.
    reply.content_length = bodiless(status) ? std::nullopt : std::optional<std::uint64_t>(0);
}

void set_redirect(Reply& reply, const Request& request, const Rule& rule, int port)
{
    // The target is the same path with hop raised by one, and the rest of the query is dropped.
    // The client's next request thus carries the count, and the server keeps none.
    set_empty_body(reply, 302);
    const std::string scheme = rule.redirect_to_http ? "http" : "https";
    reply.headers.push_back({"location", scheme + "://localhost:" + std::to_string(port) + request.path +
                                             "?hop=" + std::to_string(hop_of(request) + 1)});
}

// The whole body, or the part a range header asks for (unless the rule
// ignores ranges).
void select_body(Reply& reply, const Request& request, const Resource& resource, const Rule* rule)
{
    if (bodiless(resource.status)) {
        set_empty_body(reply, resource.status);
        return;
    }
    reply.headers.push_back({"content-type", resource.content_type});
    if (resource.ranges)
        reply.headers.push_back({"accept-ranges", "bytes"});
    const std::uint64_t total = resource.body.size;
    const std::string* range_header = request.header("range");
    // The version a rule gives the file: a range is served only for the
    // version if-range names (a server may also not care).
    const std::optional<std::string> validator = rule ? (rule->etag ? rule->etag : rule->last_modified) : std::nullopt;
    if (rule && rule->etag)
        reply.headers.push_back({"etag", *rule->etag});
    if (rule && rule->last_modified)
        reply.headers.push_back({"last-modified", *rule->last_modified});
    if (rule && rule->date)
        reply.headers.push_back({"date", *rule->date});
    const std::string* if_range = request.header("if-range");
    // As in HTTP, a stale if-range turns the range request into one for the whole file. The etag
    // is the validator when the rule has both it and a last-modified date.
    const bool other_version = validator && if_range && *if_range != *validator && !rule->ignore_if_range;
    const bool ranged = resource.ranges && range_header && !(rule && rule->ignore_range) && !other_version;
    const std::optional<WantedRange> wanted = ranged ? parse_range(*range_header) : std::nullopt;
    // No range, a range that is not to be honoured and one that parse_range cannot read all end
    // here, with the full body and the resource's own status.
    if (!wanted) {
        reply.status = resource.status;
        reply.body_length = total;
        reply.content_length = total;
        return;
    }
    const std::optional<ByteRange> range = resolve_range(*wanted, total);
    // The range was readable but does not fit a body of this size, so the client is told the total
    // instead.
    if (!range) {
        set_empty_body(reply, 416);
        reply.headers.push_back({"content-range", "bytes */" + std::to_string(total)});
        return;
    }
    reply.status = 206;
    reply.body_offset = range->first;
    // Capped so that at least one byte of the range is left. For bytes 0 to 99, a short_range of
    // 10 gives 99 - 0 + 1 - 10 = 90 bytes labelled 0-89, and a long_range of 5 gives 105 labelled
    // 0-104.
    const std::uint64_t shorter = rule ? std::min(rule->short_range, range->last - range->first) : 0;
    const std::uint64_t longer = rule ? rule->long_range : 0;
    // Unlike the other two, extra lengthens only the body and content-length, so the content-range
    // header then disagrees with them.
    reply.body_length = range->last - range->first + 1 + longer - shorter + (rule ? rule->extra : 0);
    reply.content_length = reply.body_length;
    if (!(rule && rule->no_content_range)) {
        const std::string total_text = rule && rule->total_star ? "*" : std::to_string(total);
        // Moves only the numbers in the header; the bytes sent still start at range->first.
        const std::uint64_t shift = rule ? rule->shift_range : 0;
        reply.headers.push_back({"content-range", "bytes " + std::to_string(range->first + shift) + "-" +
                                                      std::to_string(range->last + shift + longer - shorter) + "/" +
                                                      total_text});
    }
}

std::string format_head(const Reply& reply)
{
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason_phrase(reply.status)) + "\r\n";
    for (std::uint64_t i = 0; i < reply.filler_headers; ++i)
        head += "x-filler-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n";
    // The trailing blank goes on the planned headers and content-length, not on the filler or
    // connection lines.
    const std::string pad = reply.pad_headers ? " " : "";
    for (const Header& header : reply.headers)
        head += header.name + ": " + header.value + pad + "\r\n";
    if (reply.content_length)
        head += "content-length: " + std::to_string(*reply.content_length) + pad + "\r\n";
    if (reply.close)
        head += "connection: close\r\n";
    return head + "\r\n";
}

// How much of a `piece` the rule's shared budget lets through (all of it
// when the rule has none).
std::uint64_t within_budget(const Rule* rule, std::uint64_t piece)
{
    if (!rule || !rule->hold_after)
        return piece;
    // Answers on several connections may draw on the same count, hence the atomic.
    std::atomic<std::uint64_t>& used = *rule->held_budget_used;
    std::uint64_t before = used.load();
    std::uint64_t granted = 0;
    do {
        // The inner min keeps the subtraction from wrapping. With hold_after 1000, 900 used and a
        // piece of 300, this grants 100; the next caller gets 0.
        granted = std::min(piece, *rule->hold_after - std::min(before, *rule->hold_after));
    } while (!used.compare_exchange_weak(before, before + granted));
    // A failed exchange has reloaded `before`, so the grant is worked out again and the total
    // never passes hold_after.
    return granted;
}

// Sends the reply's body, or as much of it as `rule` lets through, at the
// pace of `pacer`, counting what it sends in `sent_bytes` (when given);
// false when the connection broke or the client left.
bool send_body(TlsConnection& connection, const Reply& reply, const Body& body, const Rule* rule, Pacer& pacer,
               ControlState* sent_bytes)
{
    const std::uint64_t limit =
        rule && rule->drop_after ? std::min(reply.body_length, *rule->drop_after) : reply.body_length;
    constexpr std::uint64_t NO_STALL = UINT64_MAX;
    std::uint64_t stall_at = rule && rule->stall_after ? *rule->stall_after : NO_STALL;
    std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(limit, pacer.piece_size()));
    std::uint64_t sent = 0;
    while (true) {
        // Tested before the end of the body, so a stall at 0 or exactly at the limit still takes
        // place. Clearing stall_at makes it happen once and keeps the subtraction below from
        // wrapping.
        if (sent == stall_at) {
            stall_at = NO_STALL;
            if (!connection.wait(std::chrono::milliseconds(rule->stall_ms)))
                return false;
        }
        if (sent == limit)
            return true;
        // A piece never runs past the stall point.
        const std::uint64_t wanted = std::min({limit - sent, std::uint64_t{buffer.size()}, stall_at - sent});
        const std::uint64_t piece = within_budget(rule, wanted);
        // The bytes wanted are at least 1 here, so 0 can only mean that the shared budget is
        // spent.
        if (piece == 0) {
            (void)connection.wait(std::nullopt);  // held until the client goes away
            return false;
        }
        // The order matters: the pacer's wait comes first, so the piece goes out no earlier than
        // its turn, and a failure in any step skips the rest.
        if (!pacer.wait_turn(connection, piece) || !body.read(reply.body_offset + sent, buffer.data(), piece) ||
            !connection.write_all(buffer.data(), piece))
            return false;
        // Counted only after the write succeeded, so a piece that broke off adds nothing.
        if (sent_bytes)
            sent_bytes->count_body_bytes(piece);
        sent += piece;
    }
}

Ending send_reply(TlsConnection& connection, const Reply& reply, const Body& body, const Rule* rule,
                  Pacer& pacer, bool with_body, ControlState* sent_bytes = nullptr)
{
    if (rule && rule->stall_head_ms) {
        // A stall of 0 ms means no time limit: the head is held back until the client leaves.
        const std::optional<std::chrono::nanoseconds> stall =
            *rule->stall_head_ms == 0 ? std::nullopt
                                      : std::optional<std::chrono::nanoseconds>(std::chrono::milliseconds(*rule->stall_head_ms));
        if (!connection.wait(stall))
            return Ending::Cut;
    }
    const std::string head = format_head(reply);
    if (rule && rule->trickle_head_ms) {
        // One write and one wait per character, so a head of 200 bytes at 10 ms takes about two
        // seconds.
        for (char c : head) {
            if (!connection.write_all(&c, 1) || !connection.wait(std::chrono::milliseconds(*rule->trickle_head_ms)))
                return Ending::Cut;
        }
    } else if (!connection.write_all(head.data(), head.size())) {
        return Ending::Cut;
    }
    if (with_body && !send_body(connection, reply, body, rule, pacer, sent_bytes))
        return Ending::Cut;
    // A rule with drop_after cuts the connection even if the limit lay beyond the end of the body
    // or no body was sent.
    if (rule && rule->drop_after)
        return Ending::Cut;
    return reply.close ? Ending::CloseCleanly : Ending::KeepOpen;
}

Ending send_text(TlsConnection& connection, const Request& request, int status, std::string text)
{
    const Resource resource = text_resource(status, std::move(text));
    // Port 0 will do, as only a redirect uses it and that takes a rule.
    const Reply reply = plan_reply(request, resource, nullptr, 0);
    Pacer unpaced(0);
    // Without a control state the bytes are not counted, so asking for the byte count does not
    // change it.
    return send_reply(connection, reply, resource.body, nullptr, unpaced, request.method != "HEAD");
}

Ending answer_manifest_control(TlsConnection& connection, const Request& request, Site& site)
{
    std::map<std::string, std::string> fields;
    // If a field is repeated, the last one wins.
    for (auto& [name, value] : parse_query(request.query))
        fields[name] = std::move(value);
    if (fields.contains("url")) {
        site.control.set_manifest_url(fields["url"]);
        return send_text(connection, request, 200, "ok\n");
    }
    if (fields.contains("body")) {
        // The status defaults to 200. One that is given but unreadable is refused, and the bounds
        // checked next make the cast to int below lossless.
        const std::optional<std::uint64_t> status = fields.contains("status") ? parse_decimal(fields["status"]) : 200;
        if (!status || *status < 100 || *status > 999)
            return send_text(connection, request, 400, "bad status\n");
        site.control.set_manifest_answer(static_cast<int>(*status), fields["body"]);
        return send_text(connection, request, 200, "ok\n");
    }
    return send_text(connection, request, 400, "manifest needs url= or body=\n");
}

// The /_control/ requests: never recorded, never bent by rules.
Ending answer_control(TlsConnection& connection, const Request& request, Site& site)
{
    // The caller has already checked the prefix, so the substr cannot go out of range; a bare
    // "/_control/" gives an empty name and ends in the 404.
    const std::string name = request.path.substr(std::string_view("/_control/").size());
    if (name == "reset") {
        site.control.reset();
        return send_text(connection, request, 200, "ok\n");
    }
    if (name == "rule") {
        ParsedRule parsed = parse_rule(request.query);
        if (!parsed.rule)
            return send_text(connection, request, 400, parsed.error + "\n");
        site.control.add_rule(std::move(*parsed.rule));
        return send_text(connection, request, 200, "ok\n");
    }
    if (name == "manifest")
        return answer_manifest_control(connection, request, site);
    if (name == "requests")
        return send_text(connection, request, 200, site.control.recorded());
    if (name == "connections")
        return send_text(connection, request, 200, std::to_string(site.control.connections()) + "\n");
    if (name == "bytes")
        return send_text(connection, request, 200, std::to_string(site.control.body_bytes()) + "\n");
    return send_text(connection, request, 404, "unknown control\n");
}

}  // namespace

// A rate of 100000 bytes a second gives pieces of 5000. The lower bound of 1 keeps rates under 20
// from yielding empty pieces, with which send_body could not go on.
std::size_t Pacer::piece_size() const
{
    // About twenty pieces a second keeps a capped stream smooth.
    return rate_ == 0 ? PIECE_SIZE : static_cast<std::size_t>(std::clamp<std::uint64_t>(rate_ / 20, 1, PIECE_SIZE));
}

bool Pacer::wait_turn(TlsConnection& connection, std::uint64_t piece)
{
    if (rate_ == 0)
        return true;
    const auto now = std::chrono::steady_clock::now();
    // The clock starts with the first piece, not when the pacer is made, so time spent before that
    // is not credited.
    if (!start_)
        start_ = now;
    // The piece is counted before its due time is worked out, so it waits for its own share: at
    // 1000 bytes a second, a first piece of 50 is due after 50 ms. Measuring from the start lets a
    // late piece shorten the waits after it.
    sent_ += piece;
    const auto due = *start_ + std::chrono::nanoseconds(static_cast<std::int64_t>(sent_ * 1e9 / rate_));
    return due <= now || connection.wait(due - now);
}

bool Body::read(std::uint64_t offset, std::uint8_t* out, std::size_t length) const
{
    if (source == Source::Generated) {
        test_content::fill_content(offset, out, length);
        return true;
    }
    // A read may reach past the end, as rules can lengthen a body. With size 100, offset 90 and
    // length 16, 10 bytes are real and the other 6 are zeros.
    const std::size_t available = offset < size ? static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, length)) : 0;
    std::memset(out + available, 0, length - available);
    if (source == Source::Text) {
        // The clamp keeps the pointer within the text even when nothing is left to copy.
        std::memcpy(out, text.data() + std::min<std::uint64_t>(offset, size), available);
        return true;
    }
    for (std::size_t done = 0; done < available;) {
        const ssize_t got = ::pread(file.get(), out + done, available - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // An early end of file means the file has shrunk since its size was taken; that fails the
        // read rather than filling up with zeros.
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

Reply plan_reply(const Request& request, const Resource& resource, const Rule* rule, int port)
{
    Reply reply;
    reply.close = !request.keep_alive();
    // A redirect goes before a fixed status. With redirect_hops 2, the requests without hop and
    // with hop=1 are redirected, and hop=2 gets the real answer.
    if (rule && rule->redirect_hops && hop_of(request) < *rule->redirect_hops)
        set_redirect(reply, request, *rule, port);
    else if (rule && rule->status)
        set_empty_body(reply, *rule->status);
    else
        select_body(reply, request, resource, rule);
    // Replies that have no length anyway, such as a 204, are left alone and keep their connection.
    if (rule && rule->no_content_length && reply.content_length) {
        // The body then ends where the connection does.
        reply.content_length.reset();
        reply.close = true;
    }
    // Comes after the body is chosen, so it overrides the length whatever branch was taken.
    if (rule && rule->endless) {
        reply.content_length.reset();
        reply.body_length = UINT64_MAX;  // until the client goes away
        reply.close = true;
    }
    if (rule) {
        // Shifts the bytes that are read but no header, so the client gets content from another
        // place than the one announced.
        reply.body_offset += rule->content_offset;
        reply.pad_headers = rule->pad_headers;
        reply.filler_headers = rule->many_headers;
    }
    return reply;
}

Ending answer_request(const Request& request, TlsConnection& connection, Site& site, Pacer& connection_pacer)
{
    // Handled before recording and rule lookup, so a control request cannot use up a rule meant
    // for the client under test.
    if (request.path.starts_with("/_control/"))
        return answer_control(connection, request, site);
    site.control.record(request);
    // This copy has to live until send_reply returns, because planning and sending both work
    // through a pointer to it.
    const std::optional<Rule> rule = site.control.take_rule(request);
    const Resource resource = find_resource(request, site);
    const Reply reply = plan_reply(request, resource, rule ? &*rule : nullptr, site.port);
    // A rule's rate caps its one answer; the site's caps the connection over
    // all of its answers.
    Pacer answer_pacer(rule && rule->rate ? *rule->rate : 0);
    // Bytes sent under a rule's own rate are not charged to the connection's pacer.
    Pacer& pacer = rule && rule->rate ? answer_pacer : connection_pacer;
    return send_reply(connection, reply, resource.body, rule ? &*rule : nullptr, pacer, request.method != "HEAD",
                      &site.control);
}

}  // namespace corvane::test_server
