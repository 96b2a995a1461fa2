// The response head as both HTTP stacks read it: raw heads in, header fields
// out, with the optional whitespace around values gone.
#include <gtest/gtest.h>

#include "platform/header_fields.h"

namespace corvane::platform {
namespace {

using namespace std::literals;

TEST(HeaderFields, RawHeadsGiveTrimmedFields)
{
    const struct {
        const char* name;
        std::string_view head;
        HttpHeaders expected;
    } cases[] = {
        {"plain", "HTTP/1.1 206 Partial Content\r\ncontent-range: bytes 0-0/393528\r\ncontent-length: 1\r\n\r\n",
         {{"content-range", "bytes 0-0/393528"}, {"content-length", "1"}}},
        {"a blank after the value", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/393528 \r\n\r\n",
         {{"Content-Range", "bytes 0-0/393528"}}},
        {"blanks and tabs on both sides", "HTTP/1.1 200 OK\r\nContent-Length: \t 5 \t\r\nETag:\"v1\"\t\r\n\r\n",
         {{"Content-Length", "5"}, {"ETag", "\"v1\""}}},
        {"blanks inside a value stay", "HTTP/1.1 200 OK\r\nlast-modified:  Tue, 01 Jul 2025 10:00:00 GMT \r\n\r\n",
         {{"last-modified", "Tue, 01 Jul 2025 10:00:00 GMT"}}},
        {"an empty value", "HTTP/1.1 200 OK\r\nx-empty:   \r\n\r\n", {{"x-empty", ""}}},
        {"lines ended by LF only", "HTTP/1.1 200 OK\nA: 1 \nB: 2\n\n", {{"A", "1"}, {"B", "2"}}},
        {"no empty line at the end", "HTTP/1.1 200 OK\r\nA: 1\r\nB: 2", {{"A", "1"}, {"B", "2"}}},
        {"lines without a name or a colon are skipped", "HTTP/1.1 200 OK\r\n: x\r\nnonsense\r\nA: 1\r\n\r\n",
         {{"A", "1"}}},
        {"a colon in the value", "HTTP/1.1 302 Found\r\nlocation: https://a.example:8443/x \r\n\r\n",
         {{"location", "https://a.example:8443/x"}}},
        {"nothing after the empty line", "HTTP/1.1 200 OK\r\nA: 1\r\n\r\nB: 2\r\n", {{"A", "1"}}},
        {"a status line only", "HTTP/1.1 204 No Content\r\n\r\n", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_header_block(c.head), c.expected) << c.name;
}

TEST(HeaderFields, OneLineAtATimeReadsTheSameAsTheBlock)
{
    // libcurl hands over each line with its line end.
    const std::string_view lines[] = {"Content-Range: bytes 0-0/393528 \r\n", "content-length:\t1\t\r\n",
                                      "ETag: \"v1\"\n"};
    std::string head = "HTTP/1.1 206 Partial Content\r\n";
    HttpHeaders one_by_one;
    for (std::string_view line : lines) {
        head += line;
        one_by_one.push_back(parse_header_line(line).value());
    }
    EXPECT_EQ(one_by_one, parse_header_block(head));
    EXPECT_EQ(one_by_one[0].second, "bytes 0-0/393528");
    EXPECT_EQ(parse_header_line("no colon here\r\n"), std::nullopt);
}

TEST(HeaderFields, StatusLines)
{
    const struct {
        std::string_view line;
        std::optional<uint16_t> status;
    } cases[] = {
        {"HTTP/1.1 206 Partial Content\r\n", 206},
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.1 404", 404},
        {"HTTP/1.0 999 Whatever", 999},
        {"HTTP/1.1 20 Short", std::nullopt},
        {"HTTP/1.1 2000 Long", std::nullopt},
        {"HTTP/1.1 +20 Sign", std::nullopt},
        {"HTTP/1.1 abc Letters", std::nullopt},
        {"HTTP/1.1", std::nullopt},
        {"content-length: 5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_status_line(c.line), c.status) << c.line;
}

TEST(HeaderFields, ResponseHeadsGiveTheStatusAndTheFields)
{
    const struct {
        const char* name;
        std::string_view head;
        std::optional<uint16_t> status;
        HttpHeaders headers;
    } cases[] = {
        {"a range answer", "HTTP/1.1 206 Partial Content\r\ncontent-range: bytes 0-0/393528 \r\n\r\n", 206,
         {{"content-range", "bytes 0-0/393528"}}},
        {"lines ended by LF only", "HTTP/1.1 302 Found\nlocation: /next\n\n", 302, {{"location", "/next"}}},
        {"no reason phrase", "HTTP/1.1 204\r\n\r\n", 204, {}},
        {"no status line", "content-length: 5\r\n\r\n", std::nullopt, {}},
        {"a broken status", "HTTP/1.1 2x6 Partial\r\ncontent-length: 5\r\n\r\n", std::nullopt, {}},
        {"empty", "", std::nullopt, {}},
        // A bare CR or a NUL makes the whole head invalid: stacks that split
        // lines differently would read different header fields out of it.
        {"a bare CR inside a value", "HTTP/1.1 206 Partial Content\r\nETag: \"a\"\rX-Evil: 1\r\n\r\n", std::nullopt,
         {}},
        {"a bare CR before the line end", "HTTP/1.1 200 OK\r\nETag: \"a\"\r\r\n\r\n", std::nullopt, {}},
        {"a bare CR at the very end", "HTTP/1.1 200 OK\r\nA: 1\r", std::nullopt, {}},
        {"a NUL in a value", "HTTP/1.1 200 OK\r\nETag: \"a\0b\"\r\n\r\n"sv, std::nullopt, {}},
        {"a NUL in a name", "HTTP/1.1 200 OK\r\nE\0Tag: \"a\"\r\n\r\n"sv, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const std::optional<ResponseHead> head = parse_response_head(c.head);
        ASSERT_EQ(head.has_value(), c.status.has_value()) << c.name;
        if (head) {
            EXPECT_EQ(head->status, *c.status) << c.name;
            EXPECT_EQ(head->headers, c.headers) << c.name;
        }
    }
}

// Both stacks refuse to send a header value that would end its line.
TEST(HeaderFields, ValuesWithLineBreaksOrNulAreNeverSent)
{
    const struct {
        std::string value;
        bool sendable;
    } cases[] = {
        {"\"v1\"", true},
        {"bytes=0-0", true},
        {"Tue, 01 Jul 2025 10:00:00 GMT", true},
        {"caf\xC3\xA9\t", true},
        {"\"a\"\rX-Evil: 1", false},
        {"\"a\"\nX-Evil: 1", false},
        {"\"a\"\r\nX-Evil: 1", false},
        {"\"a\0\""s, false},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> refused = unsendable_header({{"range", "bytes=0-0"}, {"if-range", c.value}});
        EXPECT_EQ(!refused, c.sendable) << c.value;
        if (refused) {
            EXPECT_EQ(*refused,
                      "the request header if-range holds a line break or a NUL byte; the request was not sent");
        }
    }
}

}  // namespace
}  // namespace corvane::platform
