// The plan of one ranged download: which bytes of the file are written,
// which are being fetched and under which claim, and which are left. Workers
// claim a range from it, report every piece they write, and release the
// claim when they stop; a claim's end is read from the plan at every piece,
// so the plan may move it. Pure: no lock and no I/O; the engine keeps it
// under its lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace corvane {

// The bytes from `begin` up to, not including, `end`.
struct ByteRange {
    uint64_t begin = 0;
    uint64_t end = 0;

    uint64_t size() const { return end - begin; }
    uint64_t last() const { return end - 1; }  // the last byte, for "from-to" forms
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The bytes the ranges hold together.
uint64_t bytes_in(const std::vector<ByteRange>& ranges);

// A range one worker fetches: the bytes before `next` are written, the rest
// is still to come.
struct Claim {
    uint64_t id = 0;
    ByteRange range;
    uint64_t next = 0;

    uint64_t left() const { return range.end - next; }
    friend bool operator==(const Claim&, const Claim&) = default;
};

class DownloadPlan {
public:
    // A file of `total` bytes whose claims never cross a multiple of
    // `chunk_size`, with the bytes of `written` already in place (ranges
    // past the end are cut off; overlapping ones joined).
    DownloadPlan(uint64_t total, uint64_t chunk_size, const std::vector<ByteRange>& written = {});

    // Claims the first bytes that are neither written nor claimed, up to the
    // end of that gap or of its chunk, whichever comes first: a fresh file
    // is handed out chunk by chunk, and a chunk an earlier run left half done
    // is taken up at its first missing byte. nullopt when nothing is left.
    std::optional<Claim> claim_next();

    // `bytes` more of the claim are written, from its next byte on (never
    // past its end: an internal fault). The claim as it stands now.
    Claim record_written(uint64_t id, uint64_t bytes);

    // The claim ends, complete or not: what it did not write is left again.
    void release(uint64_t id);

    // The written bytes as ranges in order, touching ranges joined.
    std::vector<ByteRange> written() const;
    uint64_t written_bytes() const;
    // The ranges neither written nor claimed, in order.
    std::vector<ByteRange> gaps() const;
    // How many claims claim_next would hand out for the gaps as they are.
    uint64_t pieces_left() const;
    bool complete() const { return written_bytes() == total_; }
    uint64_t total() const { return total_; }

private:
    void add_written(ByteRange range);
    Claim& find_claim(uint64_t id);
    uint64_t chunk_end(uint64_t at) const;

    uint64_t total_;
    uint64_t chunk_size_;
    std::map<uint64_t, uint64_t> written_;  // begin -> end; disjoint, not touching
    std::vector<Claim> claims_;
    uint64_t next_id_ = 1;
};

}  // namespace corvane
