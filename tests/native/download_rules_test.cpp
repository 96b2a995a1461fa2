/*
 * Checks the rules a download decides by, mostly as tables of inputs and expected answers, without
 * a server. They cover the reading of content-range headers, the judging of answers to range
 * requests, the choice of a validator, the limits on the file's size and the step after a failed
 * attempt. The last test runs real tasks, because there the order in which they are joined decides
 * which failure is reported. Each table row carries a name or value that is printed when its check
 * fails.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "net/download.h"
#include "net/download_plan.h"
#include "net/retry_rules.h"
#include "pipeline/setup_state.h"

namespace corvane {
namespace {

// The total is whatever follows the last "/", so "bytes 0-0/1/2" gives 2. It must be a number to
// its very end: a trailing blank, a minus sign or "*" gives none. The largest 64-bit value still
// fits, and one more gives none instead of wrapping round to 0.
TEST(Download, TotalFromContentRange)
{
    const struct {
        std::string value;
        std::optional<uint64_t> total;
    } cases[] = {
        {"bytes 0-0/104857600", 104857600},
        {"bytes 0-0/1", 1},
        {"bytes 0-0/+42", 42},
        {"42", 42},  // no "/": the whole value
        {"bytes 0-0/18446744073709551615", 18446744073709551615u},
        {"bytes 0-0/18446744073709551616", std::nullopt},
        {"bytes 0-0/*", std::nullopt},
        {"bytes 0-0/", std::nullopt},
        {"bytes 0-0/12 ", std::nullopt},
        {"bytes 0-0/-1", std::nullopt},
        {"bytes 0-0/1/2", 2},
        {"bytes 0-0/\x7F" "1", std::nullopt},
        {"bytes \xC3\xA9 0-0/5", std::nullopt},  // not plain ASCII
    };
    for (const auto& c : cases)
        EXPECT_EQ(content_range_total(c.value), c.total) << c.value;
}

// Stricter than reading the total alone: the unit, both ends and a total or "*" must be there, and
// a plus sign, which content_range_total lets pass, is refused.
TEST(Download, ContentRanges)
{
    const struct {
        std::string value;
        // Both ends are inclusive, unlike ByteRange. That is why "bytes 0-10/10" is past the end:
        // a file of 10 bytes has 9 as its last offset.
        std::optional<ContentRange> range;
    } cases[] = {
        {"bytes 0-0/393528", ContentRange{0, 0, 393528}},
        {"bytes 1000-394527/*", ContentRange{1000, 394527, std::nullopt}},
        {"bytes 8388608-16777215/20000000", ContentRange{8388608, 16777215, 20000000}},
        {"bytes 5-4/10", std::nullopt},   // backwards
        {"bytes 0-10/10", std::nullopt},  // past the end of the file
        {"bytes +0-1/10", std::nullopt},
        {"bytes 0-1/+10", std::nullopt},
        {"bytes */10", std::nullopt},  // what a 416 says
        {"bytes 0-1", std::nullopt},
        {"0-1/10", std::nullopt},
        {"bytes 0-1/10 ", std::nullopt},  // the transports take blanks off before this
        {"bytes 0-18446744073709551616/*", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<ContentRange> range = parse_content_range(c.value);
        // Has to stop the test on a mismatch, since the checks below read the expected range
        // without looking whether there is one.
        ASSERT_EQ(range.has_value(), c.range.has_value()) << c.value;
        if (range) {
            EXPECT_EQ(range->first, c.range->first) << c.value;
            EXPECT_EQ(range->last, c.range->last) << c.value;
            EXPECT_EQ(range->total, c.range->total) << c.value;
        }
    }
}

// The range is judged before the total. "bytes 1000-394527/394528" differs in both, yet counts as
// another range; a changed file is reported only when the range itself fits.
TEST(Download, PartialAnswersToAChunkRequest)
{
    using Verdict = PartialAnswer::Verdict;
    constexpr uint64_t SMALL = 393528, LARGE = 20000000;
    const struct {
        const char* name;
        std::optional<std::string> content_range;
        // `to` is the last byte asked for, not one past it: 0 to 393527 is the whole of a file of
        // 393528 bytes.
        uint64_t from, to, total;
        Verdict verdict;
        // The last byte a usable answer brings, which may lie before `to`: an answer that ends at
        // 1000 is accepted with 1000 here. For the other verdicts it is 0.
        uint64_t last;
    } cases[] = {
        {"exactly the range", "bytes 0-393527/393528", 0, 393527, SMALL, Verdict::Usable, 393527},
        {"a shorter range", "bytes 0-1000/393528", 0, 393527, SMALL, Verdict::Usable, 1000},
        {"a resumed range", "bytes 8390000-16777215/20000000", 8390000, 16777215, LARGE, Verdict::Usable, 16777215},
        {"shifted", "bytes 1000-394527/394528", 0, 393527, SMALL, Verdict::OtherRange, 0},
        {"shifted within the file", "bytes 1000-200000/393528", 0, 393527, SMALL, Verdict::OtherRange, 0},
        {"starting before", "bytes 8389999-16777215/20000000", 8390000, 16777215, LARGE, Verdict::OtherRange, 0},
        {"longer", "bytes 0-393528/400000", 0, 393527, SMALL, Verdict::OtherRange, 0},
        {"longer within the file", "bytes 8390000-16777216/20000000", 8390000, 16777215, LARGE, Verdict::OtherRange,
         0},
        {"no content-range", std::nullopt, 0, 393527, SMALL, Verdict::OtherRange, 0},
        {"malformed", "bytes 0-393527", 0, 393527, SMALL, Verdict::OtherRange, 0},
        {"unknown total", "bytes 0-393527/*", 0, 393527, SMALL, Verdict::OtherRange, 0},
        {"another total", "bytes 0-393527/393529", 0, 393527, SMALL, Verdict::FileChanged, 0},
    };
    for (const auto& c : cases) {
        const PartialAnswer answer = judge_partial_answer(c.content_range, c.from, c.to, c.total);
        EXPECT_EQ(answer.verdict, c.verdict) << c.name;
        EXPECT_EQ(answer.last, c.last) << c.name;
    }
    // The reason quotes the header as it was received, so that a log shows what the server really
    // said.
    EXPECT_EQ(other_range_reason(std::string("bytes 1000-394527/394528")),
              "server answered another range (bytes 1000-394527/394528)");
    EXPECT_EQ(other_range_reason(std::nullopt), "server answered another range (no content-range)");
}

// Only a strong validator goes out as if-range: a server may answer a weak
// one with bytes of another version of the file.
TEST(Download, ValidatorOfTheProbedFile)
{
    using namespace std::literals;
    const std::string modified = "Tue, 01 Jul 2025 10:00:00 GMT";
    // HTTP dates count whole seconds, so a file could change again within the second it was last
    // modified in. A date therefore serves as validator only if the answer's own date is at least
    // one second later.
    const std::string a_second_later = "Tue, 01 Jul 2025 10:00:01 GMT";
    const std::nullopt_t none = std::nullopt;
    const struct {
        const char* name;
        std::optional<std::string> etag, last_modified, date;
        // An etag without its quotes gives no validator, while a quoted empty one does. When the
        // etag is weak or malformed, the date still gets its chance.
        std::optional<std::string> header, value;  // the validator; none when there is none
    } cases[] = {
        {"a strong etag", "\"v1\"", modified, a_second_later, "etag", "\"v1\""},
        {"a strong etag needs no date", "\"v1\"", none, none, "etag", "\"v1\""},
        {"an empty strong etag", "\"\"", none, none, "etag", "\"\""},
        {"bytes from 0x80 on", "\"caf\xC3\xA9\"", none, none, "etag", "\"caf\xC3\xA9\""},
        {"a weak etag, then the date", "W/\"v1\"", modified, a_second_later, "last-modified", modified},
        {"a weak etag alone", "W/\"v1\"", none, none, none, none},
        {"an etag without quotes", "v1", none, none, none, none},
        {"a quote inside", "\"a\"b\"", none, none, none, none},
        {"a blank inside", "\"a b\"", none, none, none, none},
        {"a bare CR carrying a header", "\"a\"\rX-Evil: 1", none, none, none, none},
        {"a NUL inside", "\"a\0b\""s, none, none, none, none},
        {"a malformed etag, then the date", "\"a\rb\"", modified, a_second_later, "last-modified", modified},
        {"a date a second before the answer", none, modified, a_second_later, "last-modified", modified},
        {"a date long before the answer", none, modified, "Fri, 18 Dec 2026 04:00:00 GMT", "last-modified", modified},
        {"a date in the same second", none, modified, modified, none, none},
        {"a date in the future", none, "Thu, 01 Jan 2099 00:00:00 GMT", "Fri, 18 Dec 2026 04:00:00 GMT", none, none},
        {"a date with no answer date", none, modified, none, none, none},
        {"a date that is no date", none, "yesterday", a_second_later, none, none},
        {"an answer date that is no date", none, modified, "now", none, none},
        {"an obsolete date form", none, "Tuesday, 01-Jul-25 10:00:00 GMT", a_second_later, none, none},
        {"nothing", "", "", "", none, none},
    };
    for (const auto& c : cases) {
        // The value is expected back unchanged, quotes included, since a server compares it with
        // its own.
        const std::optional<Validator> validator = validator_of(c.etag, c.last_modified, c.date);
        ASSERT_EQ(validator.has_value(), c.header.has_value()) << c.name;
        if (validator) {
            EXPECT_EQ(validator->header, *c.header) << c.name;
            EXPECT_EQ(validator->value, *c.value) << c.name;
        }
    }
}

// Only another validator or another total says that the file changed; a
// 200 alone says only that the range was ignored.
TEST(Download, AnswersThatShowAChangedFile)
{
    const Validator etag{"etag", "\"v1\""};
    const std::nullopt_t none = std::nullopt;
    const struct {
        const char* name;
        uint16_t status;
        std::optional<std::string> answer_validator;
        // For a 206 this is the length of the part, so 1000 does not contradict a total of
        // 20000000. For a 200 it is the length of the whole file, and a difference of one byte
        // shows a change.
        std::optional<uint64_t> content_length;
        // Without a probed validator there is nothing to compare the answer's with: "v2" is then
        // no sign of a change, and only the length can be one.
        std::optional<Validator> probed;
        bool changed;
    } cases[] = {
        {"a 206 of the same version", 206, "\"v1\"", 1000, etag, false},
        {"a 206 of another version", 206, "\"v2\"", 1000, etag, true},
        {"a 206 without a validator", 206, none, 1000, etag, false},
        {"a 200 of the same version", 200, "\"v1\"", 20000000, etag, false},
        {"a 200 without a validator", 200, none, 20000000, etag, false},
        {"a 200 of another version", 200, "\"v2\"", 20000000, etag, true},
        {"a 200 of another length", 200, "\"v1\"", 20000001, etag, true},
        {"a 200 of another length, nothing probed", 200, none, 19999999, none, true},
        {"a 200 of no stated length", 200, none, none, none, false},
        {"a 200, nothing probed", 200, "\"v2\"", 20000000, none, false},
        {"a 503", 503, none, 0, etag, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer_shows_changed_file(c.status, c.answer_validator, c.content_length, c.probed, 20000000),
                  c.changed)
            << c.name;
    }
}

// An unknown size and a size of 0 leave nothing to cut into ranges, and a single connection gains
// nothing from ranges. One byte with two connections is the smallest case that passes.
TEST(Download, RangedOnlyWithAKnownSizeAndTwoConnections)
{
    EXPECT_TRUE(use_ranged_download(1, 2));
    EXPECT_TRUE(use_ranged_download(100 << 20, 8));
    EXPECT_FALSE(use_ranged_download(std::nullopt, 8));
    EXPECT_FALSE(use_ranged_download(0, 8));
    EXPECT_FALSE(use_ranged_download(100 << 20, 1));
    EXPECT_FALSE(use_ranged_download(100 << 20, 0));
}

// What the probed size must satisfy before a byte is written: the size the
// manifest announced, else the cap; and room on the volume.
TEST(Download, TheProbedSizeBeforeAByteIsWritten)
{
    constexpr uint64_t MB = 1 << 20;
    // 4294967296 bytes, a size that no longer fits in 32 bits.
    constexpr uint64_t CAP = 4ull << 30;
    const platform::VolumeSpace room{"C:\\", 100 * MB};
    const std::string is = "Download failed: the server's file is ";
    const struct {
        uint64_t total;
        // When present, the size must match exactly, and the cap no longer applies: CAP + 1 passes
        // if CAP + 1 was announced.
        std::optional<uint64_t> announced;
        // When the free space is unknown, the check for room is skipped and the size alone
        // decides.
        std::optional<platform::VolumeSpace> space;
        std::string failure;  // empty: fine
    } cases[] = {
        {20 * MB, 20 * MB, room, ""},
        {20 * MB, 20 * MB + 1, room, is + "20971520 bytes, the update server announced 20971521"},
        {20 * MB, 20 * MB - 1, room, is + "20971520 bytes, the update server announced 20971519"},
        {0, 1, room, is + "0 bytes, the update server announced 1"},
        // Without an announced size the build's cap holds; with one, the announcement.
        {CAP, std::nullopt, std::nullopt, ""},
        {CAP + 1, std::nullopt, std::nullopt,
         is + "4294967297 bytes, more than the 4294967296 bytes this setup accepts"},
        {CAP + 1, CAP + 1, std::nullopt, ""},
        // Room: the need rounded up to whole MB, the room down.
        {100 * MB, std::nullopt, room, ""},
        {100 * MB + 1, std::nullopt, room,
         "Not enough disk space: the installer needs 101 MB on C:\\, 100 MB are free."},
        {20 * MB, 20 * MB, platform::VolumeSpace{"D:\\", 20 * MB - 1},
         "Not enough disk space: the installer needs 20 MB on D:\\, 19 MB are free."},
        // A size the server did not announce as it was asked is refused before the room is looked at.
        {200 * MB, 20 * MB, room, is + "209715200 bytes, the update server announced 20971520"},
    };
    for (const auto& c : cases) {
        // Rounding the need up and the room down keeps the message from contradicting itself. One
        // byte over 100 MB needs 101 MB, and one byte under 20 MB counts as 19 MB free; rounded
        // the same way, both sides could show the same number.
        const Status fits = check_download_total(c.total, c.announced, CAP, c.space);
        // A Status that is fine has an empty message, so one comparison covers success and
        // failure.
        EXPECT_EQ(fits.message(), c.failure) << c.total;
    }
}

TEST(Download, ChunkCounts)
{
    // Pins the size, because the literal counts below, and the ranges they stand for, depend on
    // it.
    EXPECT_EQ(CHUNK_SIZE, 8388608u);
    const auto chunks = [](uint64_t total) { return DownloadPlan(total, CHUNK_SIZE).pieces_left(); };
    EXPECT_EQ(chunks(1), 1u);
    EXPECT_EQ(chunks(8388608), 1u);
    EXPECT_EQ(chunks(8388609), 2u);
    // 104857600 / 8388608 is 12.5, so a thirteenth, half-filled chunk is needed.
    EXPECT_EQ(chunks(100 << 20), 13u);
    // 2^64 - 1 bytes in chunks of 2^23 make 2^41 pieces. Adding a chunk size before dividing would
    // overflow here, and a list with an entry for each chunk would not fit in memory.
    EXPECT_EQ(chunks(18446744073709551615u), 2199023255552u);
}

// The pause grows by 400 ms with each counted failure, and the fifth one gives up. An attempt that
// brought at least 1 MiB is not counted and sets the count back to 0, so a connection that keeps
// breaking but moves forward is not abandoned.
TEST(Download, RetryAfterAFailedAttempt)
{
    using Next = RetryDecision::Next;
    using std::chrono::milliseconds;
    constexpr uint64_t MIB = 1 << 20;
    const struct {
        const char* name;
        // In order: failures counted before this attempt, bytes it brought, whether no retry can
        // help, and whether the download is stopping.
        FailedAttempt attempt;
        // In order: what to do next, the new count of failures, whether this attempt was counted,
        // and the pause. Giving up outranks stopping: a fifth failure during a stop still gives
        // GiveUp, an earlier one gives Stop.
        RetryDecision decision;
    } cases[] = {
        {"the first failure", {0, 0, false, false}, {Next::RetryAfterPause, 1, true, milliseconds(400)}},
        {"the fourth failure", {3, 0, false, false}, {Next::RetryAfterPause, 4, true, milliseconds(1600)}},
        {"the fifth failure", {4, 0, false, false}, {Next::GiveUp, 5, true, milliseconds(0)}},
        {"just under a megabyte counts", {1, MIB - 1, false, false},
         {Next::RetryAfterPause, 2, true, milliseconds(800)}},
        {"a megabyte is progress", {3, MIB, false, false}, {Next::RetryNow, 0, false, milliseconds(0)}},
        {"progress on the brink of giving up", {4, 5 * MIB, false, false}, {Next::RetryNow, 0, false, milliseconds(0)}},
        {"no retry can help", {0, 0, true, false}, {Next::GiveUp, 1, true, milliseconds(0)}},
        {"no retry can help, after progress", {0, 2 * MIB, true, false}, {Next::GiveUp, 0, false, milliseconds(0)}},
        {"no retry can help while the download stops", {0, 0, true, true}, {Next::GiveUp, 1, true, milliseconds(0)}},
        {"the fifth failure while the download stops", {4, 0, false, true},
         {Next::GiveUp, 5, true, milliseconds(0)}},
        {"the download stops", {0, 0, false, true}, {Next::Stop, 1, true, milliseconds(0)}},
        {"the download stops after progress", {2, 2 * MIB, false, true}, {Next::Stop, 0, false, milliseconds(0)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide_after_failed_attempt(c.attempt), c.decision) << c.name;

    // The range ends one past its last byte, while the log names the last byte itself, hence
    // 16777215 in both lines.
    const ByteRange chunk{8388608, 16777216};
    // A counted failure is reported by its number, without the 10 bytes it brought. An uncounted
    // one has no number and names its bytes instead.
    EXPECT_EQ(failed_attempt_line(chunk, {Next::RetryAfterPause, 2, true, milliseconds(800)}, 10, "cut"),
              "chunk 8388608-16777215 attempt 2/5 failed: cut");
    EXPECT_EQ(failed_attempt_line(chunk, {Next::RetryNow, 0, false, milliseconds(0)}, 3145728, "cut"),
              "chunk 8388608-16777215 attempt failed after 3145728 bytes, not counted: cut");
}

TEST(Download, WorkersAreJoinedInStartOrder)
{
    const auto worker = [](int delay_ms, std::optional<std::string> failure) {
        // Captured by value: the task runs on after this helper has returned, when its parameters
        // no longer exist.
        return spawn_task([delay_ms, failure]() -> Status {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            if (failure)
                return Failure{*failure};
            return {};
        });
    };
    SetupState state;

    // The first started worker fails last in time, yet its message wins.
    std::vector<JoinHandle<Status>> workers;
    workers.push_back(worker(0, std::nullopt));
    // The delay makes the third worker's failure happen first, so a join that reported the
    // earliest failure in time would return the wrong message.
    workers.push_back(worker(150, std::string("Download failed: cancelled")));
    workers.push_back(worker(0, std::string("Download failed: connection closed mid-chunk")));
    EXPECT_EQ(join_workers(workers, download_progress(state)).message(), "Download failed: cancelled");

    // A crashed worker is a candidate like any other.
    workers.clear();
    // The exception must come out of the join as a failed Status; leaving a thread uncaught, it
    // would end the whole process.
    workers.push_back(spawn_task([]() -> Status { throw std::runtime_error("out of buffers"); }));
    // Taken now, as the next push_back makes another worker the last one.
    const uint64_t crashed = workers.back().id();
    workers.push_back(worker(0, std::string("Download failed: cancelled")));
    EXPECT_EQ(join_workers(workers, download_progress(state)).message(),
              "A download task crashed: task " + std::to_string(crashed) + " panicked with message out of buffers");

    workers.clear();
    // A thrown int carries no text, so the message ends after "panicked".
    workers.push_back(spawn_task([]() -> Status { throw 42; }));
    EXPECT_EQ(join_workers(workers, download_progress(state)).message(),
              "A download task crashed: task " + std::to_string(workers.back().id()) + " panicked");

    // No failure: cancelled if asked to, else success.
    workers.clear();
    workers.push_back(worker(0, std::nullopt));
    EXPECT_TRUE(join_workers(workers, download_progress(state)).ok());
    // The worker below still succeeds, so the cancelled outcome comes from this flag alone, and
    // its text differs from that of a worker which failed because of the cancel.
    state.cancel_requested.store(true);
    workers.clear();
    workers.push_back(worker(0, std::nullopt));
    EXPECT_EQ(join_workers(workers, download_progress(state)).message(), "Download cancelled.");
}

}  // namespace
}  // namespace corvane
