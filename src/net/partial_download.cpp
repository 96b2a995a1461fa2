#include "net/partial_download.h"

#include "base/text.h"

namespace corvane {
namespace {

constexpr std::string_view FIRST_LINE = "CorvaneOnlineSetup partial download 1";

// The value of a line "{key} {value}", or of a bare "{key}" (empty).
std::optional<std::string_view> value_of(std::string_view line, std::string_view key)
{
    if (line == key)
        return std::string_view();
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ' ')
        return std::nullopt;
    return line.substr(key.size() + 1);
}

std::optional<Validator> parse_validator(std::string_view text)
{
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos || blank + 1 == text.size())
        return std::nullopt;
    Validator validator{std::string(text.substr(0, blank)), std::string(text.substr(blank + 1))};
    if (validator.header != "etag" && validator.header != "last-modified")
        return std::nullopt;
    return validator;
}

// "{first}-{last},…" in order, not overlapping, each within the total.
std::optional<std::vector<ByteRange>> parse_ranges(std::string_view text, uint64_t total)
{
    std::vector<ByteRange> ranges;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const size_t dash = item.find('-');
        if (dash == std::string_view::npos)
            return std::nullopt;
        const std::optional<uint64_t> first = parse_decimal_digits<uint64_t>(item.substr(0, dash));
        const std::optional<uint64_t> last = parse_decimal_digits<uint64_t>(item.substr(dash + 1));
        if (!first || !last || *first > *last || *last >= total || (!ranges.empty() && *first < ranges.back().end))
            return std::nullopt;
        ranges.push_back({*first, *last + 1});
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
        if (text.empty())
            return std::nullopt;  // a trailing comma
    }
    return ranges;
}

std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return {};  // every line ends with a line feed: this one was cut off
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

Adoption discard(std::string reason)
{
    return {Adoption::Verdict::Discard, {}, std::move(reason)};
}

}  // namespace

std::string format_partial_state(const PartialState& state)
{
    std::string written;
    for (const ByteRange& range : state.written)
        written += (written.empty() ? " " : ",") + std::to_string(range.begin) + "-" + std::to_string(range.last());
    return std::string(FIRST_LINE) + "\n" + "url " + state.url + "\n" + "total " + std::to_string(state.total) +
           "\n" + "validator " + state.validator.header + " " + state.validator.value + "\n" + "written" + written +
           "\n" + "end\n";
}

std::optional<PartialState> parse_partial_state(std::string_view text)
{
    const std::vector<std::string_view> lines = lines_of(text);
    if (lines.size() != 6 || lines[0] != FIRST_LINE || lines[5] != "end")
        return std::nullopt;
    const std::optional<std::string_view> url = value_of(lines[1], "url");
    const std::optional<std::string_view> total_text = value_of(lines[2], "total");
    const std::optional<std::string_view> validator_text = value_of(lines[3], "validator");
    const std::optional<std::string_view> written_text = value_of(lines[4], "written");
    if (!url || url->empty() || !total_text || !validator_text || !written_text)
        return std::nullopt;
    const std::optional<uint64_t> total = parse_decimal_digits<uint64_t>(*total_text);
    const std::optional<Validator> validator = parse_validator(*validator_text);
    if (!total || *total == 0 || !validator)
        return std::nullopt;
    std::optional<std::vector<ByteRange>> written = parse_ranges(*written_text, *total);
    if (!written)
        return std::nullopt;
    return PartialState{std::string(*url), *total, *validator, std::move(*written)};
}

Adoption judge_partial_download(const PartialFound& found, const std::string& url, const ProbedFile& probed)
{
    if (!found.state_exists && !found.data_size)
        return {};
    if (!found.state_exists)
        return discard("it has no state file");
    const std::optional<PartialState> state = found.state_text ? parse_partial_state(*found.state_text) : std::nullopt;
    if (!state)
        return discard("its state file cannot be read");
    if (found.data_size != state->total)
        return discard(found.data_size ? "its data file does not fit its state file" : "its data file is missing");
    if (state->url != url)
        return discard("it is from another address");
    if (!probed.total)
        return discard("the server does not serve the file in ranges now");
    if (*probed.total != state->total)
        return discard("the file on the server has another size");
    if (!probed.validator)
        return discard("the server names no strong validator that proves it is the same file");
    if (*probed.validator != state->validator)
        return discard("the file on the server changed");
    return {Adoption::Verdict::Adopt, state->written, ""};
}

std::string resuming_line(uint64_t bytes_here, uint64_t total)
{
    return "resuming: " + std::to_string(bytes_here) + " of " + std::to_string(total) + " bytes already here";
}

std::string discarded_line(const std::string& reason)
{
    return "partial download discarded: " + reason;
}

}  // namespace corvane
