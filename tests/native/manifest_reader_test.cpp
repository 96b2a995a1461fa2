/*
 * Fixes what the update manifest reader accepts, the exact text and position of each fault it
 * reports, and that it reads back what the writer produces. Input goes in as one string, and a
 * result comes out holding either a manifest or a message. Valid inputs are compared as whole
 * records, so an unexpected optional value fails a case as much as a wrong url does. Faulty inputs
 * are compared by full message, which makes the wording and the line and column part of the
 * contract. Two helpers build very deep nesting to show that unknown members are skipped without
 * running out of stack.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/manifest_reader.h"
#include "net/manifest_writer.h"

namespace corvane {
namespace {

std::string repeated(std::string_view piece, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

// An unknown member whose value nests `depth` arrays or objects, followed by
// a complete manifest.
std::string deeply_nested(std::string_view open, std::string_view close, size_t depth)
{
    // With depth 2 and square brackets this gives {"x":[[1]], followed by the real members. Those
    // come after the deep part so that the reader must leave every level correctly before it can
    // find them.
    return R"({"x":)" + repeated(open, depth) + "1" + repeated(close, depth) +
           R"(,"success":true,"data":{"windows":{"url":"u"}}})";
}

// Deep enough that a reader recursing once per level would be likely to exhaust its stack. The
// position checks also add this number to their columns.
constexpr size_t DEEP = 100000;

// 64 hexadecimal digits in lower case, the form the reader returns, so that upper-case and
// mixed-case inputs can be compared with it directly.
constexpr const char* PIN = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(ManifestReader, ValidManifests)
{
    // Only the members the record knows are interpreted. In the second case the "mac" entry has a
    // number as its url and the manifest a top-level "version"; both are unknown members and are
    // skipped, so neither causes a type error nor ends up in the result.
    const struct {
        std::string input;
        // The inner braces hold url, pin, version and size in that order, which is also the order
        // of the array form. Trailing optional values may be left out, so {"u"} expects no pin, no
        // version and no size. A size of 0 is an announced size and differs from none.
        Manifest expected;
    } cases[] = {
        {R"({"success":true,"data":{"windows":{"url":"https://dl.corvane.example/CorvaneSetup.exe"}}})",
         {true, {{"https://dl.corvane.example/CorvaneSetup.exe"}}}},
        // Any order, whitespace of every kind, unknown members of every type at every level.
        {" {\r\n\t\"data\" : {\"mac\": {\"url\": 5}, \"windows\": {\"sha256\": null, \"url\": \"https://a.example/x.exe\","
         " \"bytes\": -1.5e3}},\n \"version\": \"1.1.109\", \"notes\": [\"a\", {\"b\": [true, false, null, {}, []]},"
         " -0, 1E+2],\n \"success\": false\n}\n",
         {false, {{"https://a.example/x.exe"}}}},
        // Escapes decode: \/, \u in either case, a surrogate pair, \t.
        {R"({"success":true,"data":{"windows":{"url":"https:\/\/h.example\/\u5b89\u88C5 \ud83d\ude00\t.exe"}}})",
         {true, {{"https://h.example/安装 \U0001F600\t.exe"}}}},
        // The url comes back exactly as written, blanks and all, even empty.
        {R"({"success":true,"data":{"windows":{"url":"  https://x.example/a b  "}}})",
         {true, {{"  https://x.example/a b  "}}}},
        {R"({"success":true,"data":{"windows":{"url":""}}})", {true, {{""}}}},
        // Records written as arrays of their members, alone or mixed with objects.
        {R"([true,[["https://x.example/"]]])", {true, {{"https://x.example/"}}}},
        {R"({"success":true,"data":[{"url":"u"}]})", {true, {{"u"}}}},
        // Skipped values are checked for syntax only: a lone surrogate or a
        // number beyond any double is fine there.
        {R"({"x":"\udc00\ud800","y":1e400,"z":-0.5e-999,"success":true,"data":{"windows":{"url":"u"}}})",
         {true, {{"u"}}}},
        // The installer's pin, in either case, kept in lower case; null is no pin.
        {R"({"success":true,"data":{"windows":{"sha256":"0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef","url":"u"}}})",
         {true, {{"u", PIN}}}},
        {R"([true,[["u","0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"]]])", {true, {{"u", PIN}}}},
        {R"({"success":true,"data":{"windows":{"url":"u","sha256":null}}})", {true, {{"u"}}}},
        // The installer's version and size, as announced; null announces none.
        {R"({"success":true,"data":{"windows":{"size":394624,"url":"u","version":"1.2.3"}}})",
         {true, {{"u", std::nullopt, "1.2.3", 394624}}}},
        {R"({"success":true,"data":{"windows":{"url":"u","version":"2024.11.05.1","size":18446744073709551615}}})",
         {true, {{"u", std::nullopt, "2024.11.05.1", 18446744073709551615u}}}},
        {R"({"success":true,"data":{"windows":{"url":"u","version":null,"size":null}}})", {true, {{"u"}}}},
        {R"([true,[["u",null,"7",0]]])", {true, {{"u", std::nullopt, "7", 0}}}},
        // Nesting of any depth inside an unknown member, without exhausting the stack.
        {deeply_nested("[", "]", DEEP), {true, {{"u"}}}},
        {deeply_nested(R"({"a":)", "}", DEEP), {true, {{"u"}}}},
    };
    for (const auto& c : cases) {
        // Success is asserted before the value is used, since a failed result has no manifest to
        // compare. The printed input is cut to 200 characters because the nested cases run to
        // hundreds of thousands.
        const Result<Manifest> result = read_manifest(c.input);
        ASSERT_TRUE(result.ok()) << c.input.substr(0, 200) << "\n" << result.message();
        EXPECT_EQ(result.value(), c.expected) << c.input.substr(0, 200);
    }
}

// Reading stops at the first fault, so an input may be broken further on without changing the
// message: {"success":null has no closing brace, yet the null is what gets reported. This also
// means that the order in which the reader checks things shows in the expected texts.
TEST(ManifestReader, FaultsAreDescribedWithTheirPosition)
{
    // Numbers in these messages show how each was read. An integer above 18446744073709551615
    // becomes floating point, and so does -0, since an integer cannot keep its sign. A value too
    // small for a double becomes 0.0 or -0.0, while one too large is an error of its own. For the
    // size, -1 is an invalid value, being an integer out of range, whereas 1.5 is an invalid type.
    const struct {
        // The array form is judged by length. An entry needs only its url, so an empty array is
        // reported as lacking 1 element, while the top level needs 2. Anything beyond the last
        // known member is a trailing character at its own position: in [true,{"windows":["u"]},1]
        // the extra 1 is byte 25.
        std::string input;
        std::string message;
    } cases[] = {
        // Structure: missing members at the closing brace of their object.
        {R"({"data":{"windows":{"url":"u"}}})", "missing field `success` at line 1 column 32"},
        {R"({"success":true})", "missing field `data` at line 1 column 16"},
        {R"({"success":true,"data":{"windows":{}}})", "missing field `url` at line 1 column 36"},
        // A second occurrence, at its key; whitespace and a brace right after the key are taken first.
        {R"({"success":true,"success":false})", "duplicate field `success` at line 1 column 25"},
        {"{\"success\":true,\"data\":{\"windows\":{\"url\":\"a\",\"url\" \n}}}",
         "duplicate field `url` at line 2 column 1"},
        // Values of the wrong type: scalars at their last byte, brackets at the byte before them.
        {R"({"success":null)", "invalid type: null, expected a boolean at line 1 column 15"},
        {R"({"success":true,"data":null})", "invalid type: null, expected struct ManifestData at line 1 column 27"},
        {R"({"success":true,"data":{"windows":{"url":true}}})",
         "invalid type: boolean `true`, expected a string at line 1 column 45"},
        {R"({"success":5,)", "invalid type: integer `5`, expected a boolean at line 1 column 12"},
        {R"({"success":-5})", "invalid type: integer `-5`, expected a boolean at line 1 column 13"},
        {R"({"success":1.5})", "invalid type: floating point `1.5`, expected a boolean at line 1 column 14"},
        {R"({"success":1e3})", "invalid type: floating point `1000.0`, expected a boolean at line 1 column 14"},
        {R"({"success":-0})", "invalid type: floating point `-0.0`, expected a boolean at line 1 column 13"},
        {R"({"success":18446744073709551616})",
         "invalid type: floating point `18446744073709552000.0`, expected a boolean at line 1 column 31"},
        // The shortest digits that read back: never the longer nearest ones.
        {R"({"success":0.1})", "invalid type: floating point `0.1`, expected a boolean at line 1 column 14"},
        {R"({"success":0.30000000000000004})",
         "invalid type: floating point `0.30000000000000004`, expected a boolean at line 1 column 30"},
        {R"({"success":1e23})",
         "invalid type: floating point `100000000000000000000000.0`, expected a boolean at line 1 column 15"},
        {R"({"success":2.5e-8})", "invalid type: floating point `0.000000025`, expected a boolean at line 1 column 17"},
        {R"({"success":5e-324})",
         "invalid type: floating point `0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000005`, expected a boolean at line 1 column 17"},
        {R"({"success":1e-400})", "invalid type: floating point `0.0`, expected a boolean at line 1 column 17"},
        {R"({"success":-2e-999})", "invalid type: floating point `-0.0`, expected a boolean at line 1 column 18"},
        {R"({"success":1.7976931348623157e308})",
         "invalid type: floating point `179769313486231570000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000.0`, expected a boolean at line 1 column 33"},
        {R"({"success":"a\"b\\c\n\r\t\u0000\u001b\u007f\u0085/"})",
         R"(invalid type: string "a\"b\\c\n\r\t\0\u{1b}\u{7f}\u{85}/", expected a boolean at line 1 column 51)"},
        {R"({"success":[true]})", "invalid type: sequence, expected a boolean at line 1 column 11"},
        {R"({"success":true,"data":{"windows":{"url": {"href":"u"}}}})",
         "invalid type: map, expected a string at line 1 column 42"},
        {R"("manifest")", R"(invalid type: string "manifest", expected struct Manifest at line 1 column 10)"},
        // A pin that is not 64 hexadecimal digits, or not a string.
        {R"({"success":true,"data":{"windows":{"url":"u","sha256":"abc"}}})",
         R"(invalid value: string "abc", expected 64 hexadecimal digits at line 1 column 59)"},
        {R"({"success":true,"data":{"windows":{"url":"u","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg"}}})",
         R"(invalid value: string "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg", expected 64 hexadecimal digits at line 1 column 120)"},
        {R"({"success":true,"data":{"windows":{"url":"u","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0"}}})",
         R"(invalid value: string "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0", expected 64 hexadecimal digits at line 1 column 121)"},
        {R"({"success":true,"data":{"windows":{"url":"u","sha256":" 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde"}}})",
         R"(invalid value: string " 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde", expected 64 hexadecimal digits at line 1 column 120)"},
        {R"({"success":true,"data":{"windows":{"url":"u","sha256":64}}})",
         "invalid type: integer `64`, expected a string at line 1 column 56"},
        {R"({"success":true,"data":{"windows":{"sha256":null,"sha256":null}}})", "duplicate field `sha256` at line 1 column 57"},
        // The array form: too short, too long.
        {"[true]", "invalid length 1, expected struct Manifest with 2 elements at line 1 column 6"},
        {R"({"success":true,"data":{"windows":[]}})",
         "invalid length 0, expected struct ManifestEntry with 1 element at line 1 column 36"},
        {R"([true,{"windows":["u"]},1])", "trailing characters at line 1 column 25"},
        {R"([true,[["u",null,null,null,1]]])", "trailing characters at line 1 column 28"},
        // A version that is not numbers separated by dots, a size that is no u64.
        {R"({"success":true,"data":{"windows":{"url":"u","version":"1.2.3-beta"}}})",
         R"(invalid value: string "1.2.3-beta", expected a version of numbers separated by dots at line 1 column 67)"},
        {R"({"success":true,"data":{"windows":{"url":"u","version":1.2}}})",
         "invalid type: floating point `1.2`, expected a string at line 1 column 58"},
        {R"({"success":true,"data":{"windows":{"url":"u","size":"394624"}}})",
         R"(invalid type: string "394624", expected u64 at line 1 column 60)"},
        {R"({"success":true,"data":{"windows":{"url":"u","size":-1}}})",
         "invalid value: integer `-1`, expected u64 at line 1 column 54"},
        {R"({"success":true,"data":{"windows":{"url":"u","size":1.5}}})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 55"},
        {R"({"success":true,"data":{"windows":{"url":"u","size":18446744073709551616}}})",
         "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 72"},
        {R"({"success":true,"data":{"windows":{"url":"u","size":[1]}}})",
         "invalid type: sequence, expected u64 at line 1 column 52"},
        // Syntax. An empty body (a 204 answer) and whitespace alone.
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n", "EOF while parsing a value at line 2 column 0"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {R"({"success":tru})", "expected ident at line 1 column 15"},
        {R"({"success" true})", "expected `:` at line 1 column 12"},
        {R"({"success":true "data":5})", "expected `,` or `}` at line 1 column 17"},
        {"[true 5]", "expected `,` or `]` at line 1 column 7"},
        {R"({"success":true,"data":{"windows":{"url":"u",}}})", "trailing comma at line 1 column 46"},
        {"[true,]", "trailing comma at line 1 column 7"},
        {R"({"success":true,"data":{"windows":{"url":"u"}}} x)", "trailing characters at line 1 column 49"},
        {"{1:true}", "key must be a string at line 1 column 2"},
        {R"({"x":[1,]})", "expected value at line 1 column 9"},
        {R"({"x":01})", "invalid number at line 1 column 7"},
        {R"({"x":-})", "invalid number at line 1 column 7"},
        {R"({"success":1.})", "invalid number at line 1 column 14"},
        {R"({"success":1e400})", "number out of range at line 1 column 16"},
        {R"({"success":true,"data":{"windows":{"url":"a\qb"}}})", "invalid escape at line 1 column 45"},
        {R"({"success":true,"data":{"windows":{"url":"\u00zz"}}})", "invalid escape at line 1 column 48"},
        {"{\"success\":true,\"data\":{\"windows\":{\"url\":\"a\x01" "b\"}}}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 44"},
        {R"({"success":true,"data":{"windows":{"url":"\udc00"}}})",
         "lone leading surrogate in hex escape at line 1 column 48"},
        {R"({"success":true,"data":{"windows":{"url":"\ud800x"}}})",
         "unexpected end of hex escape at line 1 column 49"},
        {R"({"success":true,"data":{"windows":{"url":"abc)", "EOF while parsing a string at line 1 column 45"},
        {R"({"success":true,"data":{"windows":{"url":"u"}})", "EOF while parsing an object at line 1 column 46"},
        {R"([true,{"windows":["u"]})", "EOF while parsing a list at line 1 column 23"},
        {R"({"success":)", "EOF while parsing a value at line 1 column 11"},
        {"{\n  \"success\": true,\n  \"data\": 5\n}",
         "invalid type: integer `5`, expected struct ManifestData at line 3 column 11"},
        // Deep nesting that never closes, or holds a stray byte at the bottom.
        {R"({"x":)" + repeated("[", DEEP), "EOF while parsing a list at line 1 column " + std::to_string(5 + DEEP)},
        {R"({"x":)" + repeated("[", DEEP) + "}", "expected value at line 1 column " + std::to_string(6 + DEEP)},
    };
    for (const auto& c : cases) {
        // The same call as for valid input: faults come back in the result and not as exceptions,
        // so one loop can walk through all of them.
        const Result<Manifest> result = read_manifest(c.input);
        ASSERT_FALSE(result.ok()) << c.input.substr(0, 200);
        // The whole message must match. Changing a word or counting a column differently fails
        // here even when the input is still rejected.
        EXPECT_EQ(result.message(), c.message) << c.input.substr(0, 200);
    }
}

// The release tools write the manifest with write_manifest: the reader
// must give back exactly the records written, whatever the url holds.
TEST(ManifestReader, ReadsWhatTheWriterWrites)
{
    const Manifest cases[] = {
        {true, {{"https://dl.corvane.example/CorvaneSetup-1.2.3.exe", PIN, "1.2.3.0", 394624}}},
        {true, {{"https://x.example/a \"quoted\" \\ back\\slash/\u5b89\u88c5.exe", PIN, "2024.11.5", 0}}},
        {true, {{"https://x.example/\x01\t\n\x1f\x7f", std::nullopt, std::nullopt,
                 18446744073709551615u}}},
        {false, {{"https://x.example/", std::nullopt, "7", std::nullopt}}},
    };
    for (const Manifest& manifest : cases) {
        // The written text itself is not compared, only printed on failure. The writer may
        // therefore choose its own escapes and member order, as long as the reader gets the same
        // record from them.
        const std::string written = write_manifest(manifest);
        const Result<Manifest> read = read_manifest(written);
        ASSERT_TRUE(read.ok()) << written << "\n" << read.message();
        // Equality covers the optional members too, so a value that was absent must come back
        // absent and not as an empty string or zero.
        EXPECT_EQ(read.value(), manifest) << written;
    }
}

}  // namespace
}  // namespace corvane
