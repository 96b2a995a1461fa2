// A download that outlives its run: the data file, and a small state file
// beside it that names the file the bytes belong to (its address, its size
// and its strong validator) and the byte ranges known to be in the data
// file. A later run takes it up only when the server's file is provably the
// same one; anything else is discarded, so a resumed download never holds a
// wrong byte of another file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/download.h"
#include "net/download_plan.h"

namespace corvane {

struct PartialState {
    std::string url;
    uint64_t total = 0;
    Validator validator;
    std::vector<ByteRange> written;  // in order, not overlapping, within the total

    friend bool operator==(const PartialState&, const PartialState&) = default;
};

// The state file's text:
//   CorvaneOnlineSetup partial download 1
//   url {address}
//   total {bytes}
//   validator {etag|last-modified} {value}
//   written {first}-{last},{first}-{last},…   (inclusive; nothing after "written" when none)
//   end
// each line ending with "\n".
std::string format_partial_state(const PartialState& state);

// The state from its text; nullopt for anything format_partial_state does
// not write (another version, a missing "end" line, ranges out of order or
// beyond the total).
std::optional<PartialState> parse_partial_state(std::string_view text);

// What an earlier run left in the partial download's place.
struct PartialFound {
    std::optional<std::string> state_text;  // nullopt: no state file, or it cannot be read
    bool state_exists = false;
    std::optional<uint64_t> data_size;  // nullopt: no data file
};

// Whether the download takes up what was found, given the address it
// fetches and the probe's answer.
struct Adoption {
    enum class Verdict {
        NothingThere,
        Adopt,    // the bytes of `written` are in place
        Discard,  // for `reason`
    };
    Verdict verdict = Verdict::NothingThere;
    std::vector<ByteRange> written;
    std::string reason;
};
Adoption judge_partial_download(const PartialFound& found, const std::string& url, const ProbedFile& probed);

// "resuming: {n} of {total} bytes already here"
std::string resuming_line(uint64_t bytes_here, uint64_t total);
// "partial download discarded: {reason}"
std::string discarded_line(const std::string& reason);

}  // namespace corvane
