/*
 * Keeps the books of a ranged download in two collections: `written_`, a map of finished ranges,
 * and `claims_`, the ranges that workers hold. Free space is not stored: gaps() derives it from
 * both on each call, so erasing a claim is enough to make its unwritten bytes claimable again. A
 * claim starts in claim_next, split_largest or ask_again and then goes through rounds of grant and
 * record_written until release. Callers hold ids, not references, because adding or erasing a
 * claim can move the other entries in the vector.
 */
#include "net/download_plan.h"

#include <algorithm>
#include <utility>

#include "base/fault.h"

namespace corvane {

uint64_t bytes_in(const std::vector<ByteRange>& ranges)
{
    uint64_t bytes = 0;
    for (const ByteRange& range : ranges)
        bytes += range.size();
    return bytes;
}

DownloadPlan::DownloadPlan(uint64_t total, uint64_t chunk_size, const std::vector<ByteRange>& written)
    : total_(total), chunk_size_(chunk_size)
{
    // chunk_end and pieces_left divide by the chunk size.
    if (chunk_size == 0)
        fail_invariant("a download plan needs a chunk size");
    for (const ByteRange& range : written) {
        // With a total of 100, 90..120 is cut to 90..100, while 130..140 becomes 130..100 and
        // fails the test below, as an empty range does.
        const ByteRange inside{range.begin, std::min(range.end, total)};
        if (inside.begin < inside.end)
            add_written(inside);
    }
}

std::optional<Claim> DownloadPlan::claim_next(Moment now)
{
    const std::vector<ByteRange> left = gaps();
    if (left.empty())
        return std::nullopt;
    const uint64_t begin = left.front().begin;
    // With chunks of 10 and a first gap of 13..40 the claim is 13..20, so the next one starts on a
    // chunk boundary.
    return add_claim({begin, std::min(left.front().end, chunk_end(begin))}, now);
}

std::optional<Split> DownloadPlan::split_largest(Moment now)
{
    if (!gaps().empty())
        return std::nullopt;  // claim_next hands those out first
    // The bytes not yet granted are what a split can take.
    const auto ungranted = [](const Entry& entry) { return entry.claim.left() - entry.claim.writing; };
    const Entry* largest = nullptr;
    for (const Entry& entry : claims_) {
        // A claim with a twin is passed over, since cutting it would leave the two with different
        // ranges. On a tie the earlier entry stays chosen.
        if (!entry.claim.lost && !entry.twin && (!largest || ungranted(entry) > ungranted(*largest)))
            largest = &entry;
    }
    if (!largest || ungranted(*largest) < SMALLEST_SPLIT)
        return std::nullopt;
    const uint64_t id = largest->claim.id;
    const ByteRange from = largest->claim.range;
    // Only ungranted bytes change hands, so a piece being written stays inside the old claim. For
    // 0..8 MiB with `next` at 1 MiB and 1 MiB granted, 6 MiB are ungranted and the cut falls at 5
    // MiB.
    const uint64_t at = from.end - ungranted(*largest) / 2;
    find(id).claim.range.end = at;
    return Split{add_claim({at, from.end}, now), from};
}

std::optional<Claim> DownloadPlan::ask_again(Moment now)
{
    const uint64_t missing = total_ - written_bytes();
    const auto stalled = [&](const Entry& entry) {
        // A rest as large as all the missing bytes means no other range is outstanding. Finished
        // claims have a rest of 0, which `missing > 0` keeps from matching.
        return !entry.claim.lost && !entry.twin && entry.claim.writing == 0 && entry.claim.left() == missing &&
               missing > 0 && now - entry.progressed >= ASK_AGAIN_AFTER;
    };
    const auto found = std::find_if(claims_.begin(), claims_.end(), stalled);
    if (found == claims_.end())
        return std::nullopt;
    // Copied out before add_claim, which may reallocate `claims_` and leave `found` dangling; the
    // entries are looked up again by id for the same reason.
    const uint64_t id = found->claim.id;
    const ByteRange rest{found->claim.next, found->claim.range.end};
    const Claim again = add_claim(rest, now);
    find(id).twin = again.id;
    find(again.id).twin = id;
    return again;
}

Claim DownloadPlan::grant(uint64_t id, uint64_t wanted)
{
    Entry& entry = find(id);
    if (entry.claim.writing > 0)
        fail_invariant("a worker was granted a piece while it held another");
    if (Entry* twin = find_twin(entry)) {
        // The first of the two to deliver keeps the bytes.
        twin->claim.lost = true;
        // Unlinking both sides settles the pair once; a later grant to the loser finds `lost` set
        // and leaves `writing` at 0.
        twin->twin.reset();
        entry.twin.reset();
    }
    if (!entry.claim.lost)
        entry.claim.writing = std::min(wanted, entry.claim.left());
    return entry.claim;
}

Claim DownloadPlan::record_written(uint64_t id, uint64_t bytes, Moment now)
{
    Entry& entry = find(id);
    Claim& claim = entry.claim;
    if (bytes > claim.writing)
        fail_invariant("a worker wrote more than it was granted");
    // A report of zero bytes leaves the progress time alone, so it does not put off ask_again.
    if (bytes > 0) {
        add_written({claim.next, claim.next + bytes});
        entry.progressed = now;
    }
    claim.next += bytes;
    // A short write ends the whole grant: with 64 bytes granted and 40 written, `next` moves by 40
    // and the other 24 need a new grant.
    claim.writing = 0;
    return claim;
}

Claim DownloadPlan::state_of(uint64_t id) const
{
    return find(id).claim;
}

void DownloadPlan::release(uint64_t id)
{
    Entry& entry = find(id);
    // Unlinked before the erase, or a later find_twin on the survivor would look up an id that is
    // gone.
    if (Entry* twin = find_twin(entry))
        twin->twin.reset();
    claims_.erase(claims_.begin() + (&entry - claims_.data()));
}

bool DownloadPlan::has_active_claims() const
{
    return std::any_of(claims_.begin(), claims_.end(),
                       [](const Entry& entry) { return !entry.claim.lost && entry.claim.left() > 0; });
}

std::vector<ByteRange> DownloadPlan::written() const
{
    std::vector<ByteRange> ranges;
    for (const auto& [begin, end] : written_)
        ranges.push_back({begin, end});
    return ranges;
}

uint64_t DownloadPlan::written_bytes() const
{
    return bytes_in(written());
}

std::vector<ByteRange> DownloadPlan::gaps() const
{
    // Written ranges and the unwritten rests of claims never overlap (a lost
    // claim's rest is its twin's).
    std::vector<ByteRange> taken = written();
    for (const Entry& entry : claims_) {
        if (!entry.claim.lost && entry.claim.left() > 0)
            taken.push_back({entry.claim.next, entry.claim.range.end});
    }
    std::sort(taken.begin(), taken.end(), [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    std::vector<ByteRange> left;
    uint64_t at = 0;
    for (const ByteRange& range : taken) {
        // Twins that are both still live list the same rest twice; the second copy begins before
        // `at` and adds no gap.
        if (range.begin > at)
            left.push_back({at, range.begin});
        at = std::max(at, range.end);
    }
    if (at < total_)
        left.push_back({at, total_});
    return left;
}

uint64_t DownloadPlan::pieces_left() const
{
    uint64_t pieces = 0;
    // Counts the chunks a gap touches: with chunks of 10, 5..25 gives 24/10 - 5/10 + 1 = 3, for
    // 5..10, 10..20 and 20..25.
    for (const ByteRange& gap : gaps())
        pieces += gap.last() / chunk_size_ - gap.begin / chunk_size_ + 1;
    return pieces;
}

void DownloadPlan::add_written(ByteRange range)
{
    // Joined with every range it overlaps or touches.
    auto at = written_.upper_bound(range.begin);
    // Only the range just before can reach the new one from the left. Adding 10..20 to 0..10 and
    // 20..30 steps back to 0..10, and the loop then merges all three into 0..30.
    if (at != written_.begin() && std::prev(at)->second >= range.begin)
        --at;
    while (at != written_.end() && at->first <= range.end) {
        range.begin = std::min(range.begin, at->first);
        range.end = std::max(range.end, at->second);
        at = written_.erase(at);
    }
    written_.emplace(range.begin, range.end);
}

const DownloadPlan::Entry& DownloadPlan::find(uint64_t id) const
{
    const auto found =
        std::find_if(claims_.begin(), claims_.end(), [id](const Entry& entry) { return entry.claim.id == id; });
    if (found == claims_.end())
        fail_invariant("no such claim in the download plan");
    return *found;
}

DownloadPlan::Entry& DownloadPlan::find(uint64_t id)
{
    return const_cast<Entry&>(std::as_const(*this).find(id));
}

DownloadPlan::Entry* DownloadPlan::find_twin(const Entry& entry)
{
    return entry.twin ? &find(*entry.twin) : nullptr;
}

Claim DownloadPlan::add_claim(ByteRange range, Moment now)
{
    claims_.push_back({Claim{next_id_++, range, range.begin}, now, std::nullopt});
    return claims_.back().claim;
}

uint64_t DownloadPlan::chunk_end(uint64_t at) const
{
    const uint64_t chunk_begin = at - at % chunk_size_;
    // Taking the minimum before adding avoids overflow with a huge chunk size. With chunks of 10
    // and a total of 25, position 23 gives 20 + min(10, 5) = 25.
    return chunk_begin + std::min(chunk_size_, total_ - chunk_begin);
}

}  // namespace corvane
