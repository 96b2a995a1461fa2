// A broken download is never fetched twice: the real program with "/S"
// under Wine, killed in the middle of a download or started over a partial
// download that an earlier run left (or that the test made, damaged or
// stale), against the tests' update server, whose record shows which ranges
// were asked for and whose byte count shows how much was sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "base/sha256.h"
#include "net/download.h"
#include "net/download_plan.h"
#include "net/partial_download.h"
#include "server_control.h"
#include "silent_runs.h"
#include "support.h"

namespace corvane::testing {
namespace {

const std::string NAME = "resume-large.exe";
const std::string ETAG = "%22v1%22";  // "v1", as a rule's value

std::optional<PartialState> recorded_state(const Machine& machine)
{
    return parse_partial_state(read_file(machine.partial_state()));
}

// The ranges the server was asked for, in order ("bytes=0-0" for the probe).
std::vector<ByteRange> requested_ranges(const test_server::TestServer& server)
{
    const std::string record = test_server::recorded_requests(server);
    std::vector<ByteRange> ranges;
    const std::string field = "\r\nrange: bytes=";
    for (size_t at = record.find(field); at != std::string::npos; at = record.find(field, at + 1)) {
        const size_t first = at + field.size();
        const size_t dash = record.find('-', first);
        ranges.push_back({std::stoull(record.substr(first, dash - first)), std::stoull(record.substr(dash + 1)) + 1});
    }
    return ranges;
}

// The body bytes the server sent since its record was reset: the
// manifest's (a few hundred) and the installer's.
uint64_t bytes_sent(const test_server::TestServer& server)
{
    return std::stoull(test_server::control(server, "/_control/bytes"));
}

constexpr uint64_t MANIFEST_BYTES_AT_MOST = 1024;

// The bytes a run's splits handed to other connections: the answer a split
// cuts short may have carried up to that much past the split before its
// connection was dropped.
uint64_t split_off_bytes(const std::vector<std::string>& log)
{
    static const std::regex split("chunk \\d+-(\\d+) split at (\\d+): .*");
    uint64_t bytes = 0;
    for (const std::string& entry : log) {
        std::smatch found;
        if (std::regex_match(entry, found, split))
            bytes += std::stoull(found[1].str()) + 1 - std::stoull(found[2].str());
    }
    return bytes;
}

class ResumedDownload : public ServedInstallersTest {
protected:
    // The server's current installer is `file` (the large signed test
    // installer unless told), sent with the etag of `rule`, pinned in the
    // manifest when `pin` is set; the record and the byte count start afresh.
    std::string serve(const std::string& rule, bool pin = true, const wchar_t* file = L"signed-large.exe")
    {
        test_server::reset(server_);
        const std::string url = publish(signed_copy(file), NAME);
        if (pin)
            test_server::set_manifest_body(server_, pinned_manifest(url, file_sha256(signed_copy(file))));
        if (!rule.empty())
            test_server::add_rule(server_, "path=/static/" + NAME + rule);
        return url;
    }

    const std::string large_ = read_file(signed_copy(L"signed-large.exe"));
    const uint64_t size_ = large_.size();
};

// What every rerun that ends well shows: the installer ran, the product is
// there, the partial download is gone.
void expect_installed(const Machine& machine, const SetupRun& run)
{
    EXPECT_EQ(run.exit_code, 0u) << join(run.log);
    EXPECT_EQ(run.log.back(), "silent install finished");
    EXPECT_TRUE(file_exists(machine.product()));
    EXPECT_FALSE(file_exists(machine.partial_dir())) << "the partial download outlived the install";
}

TEST_F(ResumedDownload, AKilledDownloadIsTakenUpWhereItStopped)
{
    Machine machine;
    // The chunks stop once half of the file has gone out, so that the kill
    // lands in the middle of the download.
    serve("&range_from=0&times=1&etag=" + ETAG);
    test_server::add_rule(server_,
                          "path=/static/" + NAME + "&etag=" + ETAG + "&hold_after=" + std::to_string(size_ / 2));
    {
        ChildProcess killed(product_exe(), {L"/S"});
        // The last bytes the server sent may wait in the stack's buffers.
        const uint64_t most = size_ * 45 / 100;
        std::optional<PartialState> state;
        for (int waited = 0; waited < 3000 && !(state && bytes_in(state->written) >= most); ++waited) {
            Sleep(20);
            state = recorded_state(machine);
        }
        ASSERT_TRUE(state) << "no state file: " << read_file(machine.log_path());
        ASSERT_GE(bytes_in(state->written), most);
        ASSERT_LE(bytes_in(state->written), size_ / 2) << "no more than the server sent";
        TerminateProcess(killed.handle(), 1);
        ASSERT_TRUE(killed.wait(10000).has_value());
    }
    const std::optional<PartialState> left = recorded_state(machine);
    ASSERT_TRUE(left);

    serve("&etag=" + ETAG);
    const SetupRun rerun = run_setup(machine, product_exe(), {L"/S"});
    expect_installed(machine, rerun);
    EXPECT_TRUE(contains(rerun.log, "resuming: " + std::to_string(bytes_in(left->written)) + " of " +
                                        std::to_string(size_) + " bytes already here"))
        << join(rerun.log);
    EXPECT_TRUE(contains(rerun.log, "sha256: matches the update server's (" + sha256_hex(large_) + ")"))
        << "the same bytes as the served file";

    // Only the missing ranges were asked for (a split asks for the second
    // half of a range again, on another connection), and together with the
    // bytes already here they make the whole file.
    std::vector<ByteRange> requested = requested_ranges(server_);
    ASSERT_FALSE(requested.empty());
    EXPECT_EQ(requested.front(), (ByteRange{0, 1})) << "the probe";
    requested.erase(requested.begin());
    for (const ByteRange& asked : requested) {
        for (const ByteRange& here : left->written)
            EXPECT_TRUE(asked.end <= here.begin || asked.begin >= here.end) << asked.begin << "-" << asked.end;
    }
    requested.insert(requested.end(), left->written.begin(), left->written.end());
    EXPECT_TRUE(DownloadPlan(size_, CHUNK_SIZE, requested).complete());
    const uint64_t sent = bytes_sent(server_);
    std::printf("rerun after the kill: the server sent %llu of %llu bytes (%.1f%%)\n", (unsigned long long)sent,
                (unsigned long long)size_, 100.0 * double(sent) / double(size_));
    EXPECT_LE(sent, size_ * 55 / 100 + split_off_bytes(rerun.log));
}

// A partial download as a killed run leaves it: `data` as the data file,
// `state` as the state file.
void leave_partial(const Machine& machine, const std::string& data, const std::string& state)
{
    ASSERT_TRUE(CreateDirectoryW(machine.work_base().c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(machine.partial_dir().c_str(), nullptr));
    write_file(machine.partial_data(), data);
    write_file(machine.partial_state(), state);
}

TEST_F(ResumedDownload, OnlyTheSameFileIsTakenUpAndOnlyRightBytesInstall)
{
    const uint64_t half = size_ / 2;
    const std::string url = server_.url("/static/" + NAME);
    const std::string first_half = large_.substr(0, half) + std::string(size_ - half, '\0');
    const std::string state = format_partial_state({url, size_, {"etag", "\"v1\""}, {{0, half}}});
    std::string flipped = first_half;
    flipped[half / 2] = char(~flipped[half / 2]);
    const std::string fresh = "partial download discarded: ";
    const uint64_t everything = size_ + 1;  // the probe's byte, then the file

    const struct {
        const char* name;
        std::string rule;  // the served file's etag
        const wchar_t* file;
        std::string data, state;
        std::vector<std::string> lines;  // entries the rerun's log must hold, in order
        uint64_t sent;
        bool pin = true;
    } cases[] = {
        {"the file changed on the server", "&etag=%22v2%22", L"signed-large-2.exe", first_half, state,
         {fresh + "the file on the server changed"}, everything},
        {"no strong validator", "", L"signed-large.exe", first_half, state,
         {fresh + "the server names no strong validator that proves it is the same file"}, everything},
        {"a garbage state file", "&etag=" + ETAG, L"signed-large.exe", first_half,
         "\x01\x02 whatever this was \xff\n", {fresh + "its state file cannot be read"}, everything},
        {"a truncated state file", "&etag=" + ETAG, L"signed-large.exe", first_half, state.substr(0, state.size() / 2),
         {fresh + "its state file cannot be read"}, everything},
        {"ranges the data file does not hold", "&etag=" + ETAG, L"signed-large.exe", large_.substr(0, 1 << 20),
         state, {fresh + "its data file does not fit its state file"}, everything},
        // Without the pin, so that the signature check is what finds the byte.
        {"one byte flipped in a recorded range", "&etag=" + ETAG, L"signed-large.exe", flipped, state,
         {"resuming: " + std::to_string(half) + " of " + std::to_string(size_) + " bytes already here",
          "verify: rejected — The downloaded installer did not pass verification: it was modified after it was "
          "signed. It was not run. Please try again later.",
          "verification failed on resumed bytes: downloading again", "verify: signed installer, Authenticode valid"},
         (size_ - half + 1) + everything, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        ASSERT_NO_FATAL_FAILURE(leave_partial(machine, c.data, c.state));
        serve(c.rule, c.pin, c.file);

        const SetupRun rerun = run_setup(machine, product_exe(), {L"/S"});
        expect_installed(machine, rerun);
        EXPECT_TRUE(holds_in_order(rerun.log, c.lines)) << join(rerun.log);
        if (c.pin) {
            EXPECT_TRUE(contains(rerun.log, "sha256: matches the update server's (" +
                                                file_sha256(signed_copy(c.file)) + ")"));
        }
        const uint64_t sent = bytes_sent(server_);
        EXPECT_GE(sent, c.sent);
        EXPECT_LE(sent, c.sent + MANIFEST_BYTES_AT_MOST + split_off_bytes(rerun.log));
    }
}

}  // namespace
}  // namespace corvane::testing
