// The plan of one ranged download: which bytes of the file are written,
// which are being fetched and under which claim, and which are left. Workers
// claim a range from it, are granted every piece before they write it and
// report it once written, and release the claim when they stop. A claim's
// end is read from the plan at every grant, so the plan may move it: when no
// range is left to claim, the claim with the most bytes still to come is
// split, and the second half of its rest goes to another connection; a last
// piece that brought nothing for a while is asked for on another connection
// too, and the first of the two to deliver keeps it. Each byte is granted to
// one worker at a time. Pure: no lock, no I/O and no clock (the time is
// given); the engine keeps it under its lock.
#pragma once

#include <chrono>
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

// A range one worker fetches: the bytes before `next` are written, the
// `writing` bytes from `next` on are granted to its worker, the rest is
// still to come.
struct Claim {
    uint64_t id = 0;
    ByteRange range;
    uint64_t next = 0;
    uint64_t writing = 0;
    bool lost = false;  // asked for again elsewhere, and the other connection delivered first: stop

    uint64_t left() const { return range.end - next; }
    friend bool operator==(const Claim&, const Claim&) = default;
};

// The rest of a claim is split only from this size on, so that each half
// is at least 1 MiB: smaller pieces would cost a new request for too little.
inline constexpr uint64_t SMALLEST_SPLIT = uint64_t(2) << 20;
// A last piece that brought nothing for this long is asked for again.
inline constexpr std::chrono::seconds ASK_AGAIN_AFTER{2};

using Moment = std::chrono::steady_clock::time_point;

// A claim cut in two: the new claim, and the range it was cut from as it
// stood before.
struct Split {
    Claim piece;
    ByteRange from;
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
    std::optional<Claim> claim_next(Moment now);

    // When no range is left to claim: the claim with the most bytes not yet
    // granted, if that rest is at least SMALLEST_SPLIT, ends halfway through
    // it, and its second half becomes a new claim. nullopt when no claim is
    // that large (or one of a pair asked for twice).
    std::optional<Split> split_largest(Moment now);

    // When every byte but those of one claim is written, and that claim has
    // brought nothing since ASK_AGAIN_AFTER before `now` (and holds no
    // grant): a second claim of the same bytes, for another connection.
    // Whichever of the two is granted a piece first keeps them; the other is
    // lost. nullopt otherwise, and for a claim asked for twice already.
    std::optional<Claim> ask_again(Moment now);

    // Grants the claim's worker up to `wanted` bytes from its next byte, as
    // far as its end (which a split may have moved to where it stands):
    // the claim as it stands now, `writing` the bytes granted. None to a
    // claim that is lost; the first grant of a claim asked for twice makes
    // its twin lost. A grant while another is out is an internal fault.
    Claim grant(uint64_t id, uint64_t wanted);

    // `bytes` of the granted ones are written, from the claim's next byte on
    // (more than granted is an internal fault); the rest of the grant is
    // returned. The claim as it stands now.
    Claim record_written(uint64_t id, uint64_t bytes, Moment now);

    // The claim as it stands now.
    Claim state_of(uint64_t id) const;

    // The claim ends, complete or not: what it did not write is left again,
    // unless its twin goes on with it.
    void release(uint64_t id);

    // Whether a claim still has bytes to bring: until then an idle worker
    // may yet get a split or a piece asked for again.
    bool has_active_claims() const;

    // The written bytes as ranges in order, touching ranges joined.
    std::vector<ByteRange> written() const;
    uint64_t written_bytes() const;
    // The ranges neither written nor claimed, in order.
    std::vector<ByteRange> gaps() const;
    // How many claims claim_next would hand out for the gaps as they are.
    uint64_t pieces_left() const;
    bool complete() const { return written_bytes() == total_; }

private:
    struct Entry {
        Claim claim;
        Moment progressed;            // made, or last written to
        std::optional<uint64_t> twin;  // a claim of the same bytes, until one of them is granted a piece
    };

    void add_written(ByteRange range);
    Entry& find(uint64_t id);
    const Entry& find(uint64_t id) const;
    Entry* find_twin(const Entry& entry);
    Claim add_claim(ByteRange range, Moment now);
    uint64_t chunk_end(uint64_t at) const;

    uint64_t total_;
    uint64_t chunk_size_;
    std::map<uint64_t, uint64_t> written_;  // begin -> end; disjoint, not touching
    std::vector<Entry> claims_;
    uint64_t next_id_ = 1;
};

}  // namespace corvane
