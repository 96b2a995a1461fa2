#include "net/download_plan.h"

#include <algorithm>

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
    if (chunk_size == 0)
        fail_invariant("a download plan needs a chunk size");
    for (const ByteRange& range : written) {
        const ByteRange inside{range.begin, std::min(range.end, total)};
        if (inside.begin < inside.end)
            add_written(inside);
    }
}

std::optional<Claim> DownloadPlan::claim_next()
{
    const std::vector<ByteRange> left = gaps();
    if (left.empty())
        return std::nullopt;
    const uint64_t begin = left.front().begin;
    const Claim claim{next_id_++, {begin, std::min(left.front().end, chunk_end(begin))}, begin};
    claims_.push_back(claim);
    return claim;
}

Claim DownloadPlan::record_written(uint64_t id, uint64_t bytes)
{
    Claim& claim = find_claim(id);
    if (bytes > claim.left())
        fail_invariant("a worker wrote past the end of its claim");
    if (bytes > 0)
        add_written({claim.next, claim.next + bytes});
    claim.next += bytes;
    return claim;
}

void DownloadPlan::release(uint64_t id)
{
    const Claim& claim = find_claim(id);
    claims_.erase(claims_.begin() + (&claim - claims_.data()));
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
    // Written ranges and the unwritten rests of claims never overlap.
    std::vector<ByteRange> taken = written();
    for (const Claim& claim : claims_) {
        if (claim.left() > 0)
            taken.push_back({claim.next, claim.range.end});
    }
    std::sort(taken.begin(), taken.end(), [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    std::vector<ByteRange> left;
    uint64_t at = 0;
    for (const ByteRange& range : taken) {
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
    for (const ByteRange& gap : gaps())
        pieces += gap.last() / chunk_size_ - gap.begin / chunk_size_ + 1;
    return pieces;
}

void DownloadPlan::add_written(ByteRange range)
{
    // Joined with every range it overlaps or touches.
    auto at = written_.upper_bound(range.begin);
    if (at != written_.begin() && std::prev(at)->second >= range.begin)
        --at;
    while (at != written_.end() && at->first <= range.end) {
        range.begin = std::min(range.begin, at->first);
        range.end = std::max(range.end, at->second);
        at = written_.erase(at);
    }
    written_.emplace(range.begin, range.end);
}

Claim& DownloadPlan::find_claim(uint64_t id)
{
    const auto found = std::find_if(claims_.begin(), claims_.end(), [id](const Claim& c) { return c.id == id; });
    if (found == claims_.end())
        fail_invariant("no such claim in the download plan");
    return *found;
}

uint64_t DownloadPlan::chunk_end(uint64_t at) const
{
    const uint64_t chunk_begin = at - at % chunk_size_;
    return chunk_begin + std::min(chunk_size_, total_ - chunk_begin);
}

}  // namespace corvane
