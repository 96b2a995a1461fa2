/*
 * Pins down the text form of an unfinished download and the decision whether a later run may go on
 * with it. STATE and TEXT are the same record, once as a struct and once as file text, and both
 * tests start from them. The first formats, parses and then damages the text; the second hands it
 * to judge_partial_download under changing circumstances. A change to the format has to reach
 * STATE, TEXT and the line numbers passed to with_line together.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "net/partial_download.h"

namespace corvane {
namespace {

const std::string URL = "https://downloads.example/CorvaneSetup.exe";
// The ranges are half-open here but inclusive in the file: {0, 3145728} is written as 0-3145727.
// Together they hold 3145728 + 8388608 = 11534336 bytes, the count given to resuming_line further
// down.
const PartialState STATE = {URL, 20000000, {"etag", "\"v1\""}, {{0, 3145728}, {8388608, 16777216}}};
const std::string TEXT = "CorvaneOnlineSetup partial download 1\n"
                         "url https://downloads.example/CorvaneSetup.exe\n"
                         "total 20000000\n"
                         "validator etag \"v1\"\n"
                         "written 0-3145727,8388608-16777215\n"
                         "end\n";

// TEXT with its line `line` (0 first) replaced.
std::string with_line(int line, const std::string& replacement)
{
    std::string text = TEXT;
    // Each step moves begin past one line break, so after `line` steps it stands on the first
    // character of the wanted line. That line must exist in TEXT: past the last break find returns
    // npos, and npos + 1 wraps to 0.
    size_t begin = 0;
    for (int i = 0; i < line; ++i)
        begin = text.find('\n', begin) + 1;
    // The line break itself stays, so the replacement is given without one.
    return text.replace(begin, text.find('\n', begin) - begin, replacement);
}

TEST(PartialDownload, StateFileText)
{
    EXPECT_EQ(format_partial_state(STATE), TEXT);
    PartialState dated = STATE;
    // This validator value contains spaces and a comma, and the list of ranges is empty; both must
    // survive the round trip.
    dated.validator = {"last-modified", "Tue, 01 Jul 2025 10:00:00 GMT"};
    dated.written.clear();
    for (const PartialState& state : {STATE, dated})
        EXPECT_EQ(parse_partial_state(format_partial_state(state)), state);

    // The garbage literal is split after \x7f because E is a hex digit and would be read as part
    // of the escape. The last byte of a 20000000-byte file is 19999999, so 0-20000000 is one too
    // many, and the overlapping ranges share byte 3145727.
    const struct {
        const char* name;
        std::string text;
    } unreadable[] = {
        {"empty", ""},
        {"garbage", "\x7f" "ELF\x02\x01\x01 not a state file at all\n"},
        {"cut before the end line", TEXT.substr(0, TEXT.size() - 4)},
        {"cut inside the end line", TEXT.substr(0, TEXT.size() - 1)},
        {"cut inside the ranges", TEXT.substr(0, TEXT.find(",8388608"))},
        {"another version", with_line(0, "CorvaneOnlineSetup partial download 2")},
        {"CRLF line ends", replace_all(TEXT, "\n", "\r\n")},
        {"a line more", TEXT + "written 0-1\n"},
        {"no address", with_line(1, "url ")},
        {"a size of 0", with_line(2, "total 0")},
        {"a signed size", with_line(2, "total +20000000")},
        {"a size that is not a number", with_line(2, "total 20 MB")},
        {"an unknown validator", with_line(3, "validator content-md5 abc")},
        {"a validator without value", with_line(3, "validator etag")},
        {"ranges out of order", with_line(4, "written 8388608-16777215,0-3145727")},
        {"overlapping ranges", with_line(4, "written 0-3145727,3145727-16777215")},
        {"a range past the end", with_line(4, "written 0-20000000")},
        {"a range backwards", with_line(4, "written 10-5")},
        {"a trailing comma", with_line(4, "written 0-5,")},
        {"a range without its end", with_line(4, "written 0-")},
        {"the keys in another order", with_line(2, "url " + URL)},
    };
    for (const auto& c : unreadable)
        EXPECT_EQ(parse_partial_state(c.text), std::nullopt) << c.name;
}

TEST(PartialDownload, AdoptedOnlyWhenProvablyTheSameFile)
{
    using Verdict = Adoption::Verdict;
    const ProbedFile same = {20000000, Validator{"etag", "\"v1\""}, std::nullopt};
    const auto probed = [&](std::optional<uint64_t> total, std::optional<Validator> validator) {
        return ProbedFile{total, validator, std::nullopt};
    };
    // The state file's text, whether that file exists, and the size of the data file. Text and
    // flag are separate so that a file that exists but cannot be read is told from an absent one.
    // The data file has its full 20000000 bytes although only 11534336 are written, so its size
    // does not show progress.
    const PartialFound found = {TEXT, true, 20000000};
    const struct {
        const char* name;
        PartialFound found;
        std::string url;
        ProbedFile probed;
        Verdict verdict;
        std::string reason;
    } cases[] = {
        {"the same file", found, URL, same, Verdict::Adopt, ""},
        {"nothing there", {std::nullopt, false, std::nullopt}, URL, same, Verdict::NothingThere, ""},
        {"data without state", {std::nullopt, false, 20000000}, URL, same, Verdict::Discard, "it has no state file"},
        {"a state file that cannot be read", {std::nullopt, true, 20000000}, URL, same, Verdict::Discard,
         "its state file cannot be read"},
        {"a garbage state file", {"garbage", true, 20000000}, URL, same, Verdict::Discard,
         "its state file cannot be read"},
        {"no data file", {TEXT, true, std::nullopt}, URL, same, Verdict::Discard, "its data file is missing"},
        {"a data file of another size", {TEXT, true, 10000000}, URL, same, Verdict::Discard,
         "its data file does not fit its state file"},
        {"another address", found, URL + "?v=2", same, Verdict::Discard, "it is from another address"},
        {"no ranges now", found, URL, probed(std::nullopt, std::nullopt), Verdict::Discard,
         "the server does not serve the file in ranges now"},
        {"another size", found, URL, probed(20000001, same.validator), Verdict::Discard,
         "the file on the server has another size"},
        {"no validator now", found, URL, probed(20000000, std::nullopt), Verdict::Discard,
         "the server names no strong validator that proves it is the same file"},
        {"another etag", found, URL, probed(20000000, Validator{"etag", "\"v2\""}), Verdict::Discard,
         "the file on the server changed"},
        {"a date instead of the etag", found, URL,
         probed(20000000, Validator{"last-modified", "Tue, 01 Jul 2025 10:00:00 GMT"}), Verdict::Discard,
         "the file on the server changed"},
    };
    for (const auto& c : cases) {
        const Adoption adoption = judge_partial_download(c.found, c.url, c.probed);
        EXPECT_EQ(adoption.verdict, c.verdict) << c.name;
        EXPECT_EQ(adoption.reason, c.reason) << c.name;
        // Only an adopted download hands back its ranges; after a discard, leftover ranges would
        // mark bytes of the rejected file as present.
        EXPECT_EQ(adoption.written, c.verdict == Verdict::Adopt ? STATE.written : std::vector<ByteRange>{}) << c.name;
    }
    EXPECT_EQ(resuming_line(11534336, 20000000), "resuming: 11534336 of 20000000 bytes already here");
    EXPECT_EQ(discarded_line("it has no state file"), "partial download discarded: it has no state file");
}

}  // namespace
}  // namespace corvane
