/*
 * Turns the query of a rule request into a checked Rule and keeps what the connection threads
 * share: rules, recorded heads and manifest overrides. parse_rule looks each field up in a table
 * of setters and works on a local Rule, so bad input never reaches the shared state. Stored rules
 * are tried in the order they were added, and a match hands out a copy that the answering thread
 * can use without the lock. One mutex guards everything except the two counters, which are atomic.
 */
#include "control_state.h"

#include <functional>
#include <map>

namespace corvane::test_server {

namespace {

using FieldSetter = std::function<bool(Rule&, const std::string&)>;

// The setter stores the parse result even when it is nullopt, and its return value makes
// parse_rule give up the whole rule. A given 0 stays distinct from an absent field, which
// stall_head relies on.
FieldSetter number(std::optional<std::uint64_t> Rule::*member)
{
    return [member](Rule& rule, const std::string& value) { return (rule.*member = parse_decimal(value)).has_value(); };
}

// For fields where 0 and absent mean the same, so a plain integer is enough.
FieldSetter count(std::uint64_t Rule::*member)
{
    return [member](Rule& rule, const std::string& value) {
        const std::optional<std::uint64_t> parsed = parse_decimal(value);
        rule.*member = parsed.value_or(0);
        return parsed.has_value();
    };
}

FieldSetter text(std::optional<std::string> Rule::*member)
{
    // An empty value is refused, so a text field that is set holds at least one character.
    return [member](Rule& rule, const std::string& value) {
        rule.*member = value;
        return !value.empty();
    };
}

FieldSetter flag(bool Rule::*member)
{
    return [member](Rule& rule, const std::string& value) {
        rule.*member = value == "1";
        return value == "0" || value == "1";
    };
}

// Every field /_control/rule knows, with how its value is read.
const std::map<std::string, FieldSetter, std::less<>>& rule_fields()
{
    // Built once on first use and only read afterwards, so threads can look fields up without a
    // lock.
    static const std::map<std::string, FieldSetter, std::less<>> fields{
        {"path", [](Rule& rule, const std::string& value) { rule.path = value; return !value.empty() && value[0] == '/'; }},
        {"range_from", number(&Rule::range_from)},
        {"range", [](Rule& rule, const std::string& value) { return rule.range_none = value == "none"; }},
        {"times", number(&Rule::times)},
        {"status",
         [](Rule& rule, const std::string& value) {
             const std::optional<std::uint64_t> status = parse_decimal(value);
             // The range is checked before narrowing to int: 4294967496 would otherwise typically
             // turn into 200.
             if (!status || *status < 100 || *status > 999)
                 return false;
             rule.status = static_cast<int>(*status);
             return true;
         }},
        {"drop_after", number(&Rule::drop_after)},
        {"stall_head", number(&Rule::stall_head_ms)},
        {"stall_after", number(&Rule::stall_after)},
        {"stall_ms",
         [](Rule& rule, const std::string& value) {
             const std::optional<std::uint64_t> ms = parse_decimal(value);
             rule.stall_ms = ms.value_or(0);
             return ms.has_value();
         }},
        {"ignore_range", flag(&Rule::ignore_range)},
        {"total", [](Rule& rule, const std::string& value) { return rule.total_star = value == "star"; }},
        {"no_content_range", flag(&Rule::no_content_range)},
        {"no_content_length", flag(&Rule::no_content_length)},
        {"redirect", number(&Rule::redirect_hops)},
        {"redirect_scheme",
         [](Rule& rule, const std::string& value) {
             rule.redirect_to_http = value == "http";
             return value == "http" || value == "https";
         }},
        {"rate",
         [](Rule& rule, const std::string& value) {
             rule.rate = parse_decimal(value);
             // Zero is refused here, unlike in Site, where a rate of 0 means no cap.
             return rule.rate.has_value() && *rule.rate > 0;
         }},
        {"extra", count(&Rule::extra)},
        {"shift_range", count(&Rule::shift_range)},
        {"long_range", count(&Rule::long_range)},
        {"short_range", count(&Rule::short_range)},
        {"pad_headers", flag(&Rule::pad_headers)},
        {"etag", text(&Rule::etag)},
        {"last_modified", text(&Rule::last_modified)},
        {"date", text(&Rule::date)},
        {"ignore_if_range", flag(&Rule::ignore_if_range)},
        {"content_offset", count(&Rule::content_offset)},
        {"trickle_head", number(&Rule::trickle_head_ms)},
        {"endless", flag(&Rule::endless)},
        {"many_headers", count(&Rule::many_headers)},
        {"hold_after", number(&Rule::hold_after)},
    };
    return fields;
}

bool path_matches(const std::string& pattern, const std::string& path)
{
    if (pattern.ends_with('*'))
        return path.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1));
    return path == pattern;
}

bool rule_matches(const Rule& rule, const Request& request)
{
    // An absent count does not compare equal to 0, so unlimited rules pass. Used-up rules stay in
    // the list and are skipped here.
    if (rule.times == 0u || !path_matches(rule.path, request.path))
        return false;
    const std::string* range = request.header("range");
    if (rule.range_none && range)
        return false;
    // The start must be equal, not merely covered: with range_from 100, "bytes=100-199" matches
    // and "bytes=50-199" does not. A missing or unreadable range header never matches.
    if (rule.range_from) {
        const std::optional<WantedRange> wanted = range ? parse_range(*range) : std::nullopt;
        if (!wanted || wanted->first != rule.range_from)
            return false;
    }
    return true;
}

}  // namespace

ParsedRule parse_rule(std::string_view query)
{
    Rule rule;
    for (const auto& [name, value] : parse_query(query)) {
        const auto field = rule_fields().find(name);
        if (field == rule_fields().end())
            return {std::nullopt, "unknown rule field: " + name};
        if (!field->second(rule, value))
            return {std::nullopt, "bad value for " + name + ": " + value};
    }
    if (rule.path.empty())
        return {std::nullopt, "a rule needs a path"};
    // A stall_ms of 0 counts as missing, so stall_after=1000 with stall_ms=0 is an error.
    // stall_after=0 with stall_ms=500 is accepted, because the optional is set even though its
    // value is 0.
    if (rule.stall_after.has_value() != (rule.stall_ms > 0))
        return {std::nullopt, "stall_after and stall_ms go together"};
    return {std::move(rule), {}};
}

// Answers under way keep the rule copies they already took. A connection counted before the reset
// is not counted again, since serve_connection remembers that for itself.
void ControlState::reset()
{
    std::lock_guard lock(mutex_);
    rules_.clear();
    recorded_.clear();
    connections_ = 0;
    body_bytes_ = 0;
    manifest_url_.reset();
    manifest_answer_.reset();
}

void ControlState::add_rule(Rule rule)
{
    std::lock_guard lock(mutex_);
    rules_.push_back(std::move(rule));
}

// Matching and counting down happen under one lock, so two threads cannot both take a rule's last
// use. With a times=1 rule ahead of an unlimited one for the same path, the first request gets the
// former and later ones the latter.
std::optional<Rule> ControlState::take_rule(const Request& request)
{
    std::lock_guard lock(mutex_);
    for (Rule& rule : rules_) {
        if (rule_matches(rule, request)) {
            // Cannot wrap below zero, because rule_matches has just turned away a count of 0.
            if (rule.times)
                --*rule.times;
            // The copy shares held_budget_used with the stored rule through its shared_ptr, so all
            // answers under this rule draw on one byte count.
            return rule;
        }
    }
    return std::nullopt;
}

void ControlState::record(const Request& request)
{
    std::lock_guard lock(mutex_);
    recorded_ += request.head;
}

std::string ControlState::recorded() const
{
    std::lock_guard lock(mutex_);
    return recorded_;
}

void ControlState::set_manifest_url(std::string url)
{
    std::lock_guard lock(mutex_);
    manifest_url_ = std::move(url);
}

void ControlState::set_manifest_answer(int status, std::string body)
{
    std::lock_guard lock(mutex_);
    manifest_answer_ = ManifestAnswer{status, std::move(body)};
}

namespace {

std::string json_string(std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            quoted += "\\u00";
            quoted += HEX[byte >> 4];
            quoted += HEX[byte & 15];
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

ManifestAnswer ControlState::manifest(const std::string& default_url) const
{
    std::lock_guard lock(mutex_);
    // A complete override wins over a replaced URL and goes out exactly as it was set, without
    // escaping, so it need not be valid JSON.
    if (manifest_answer_)
        return *manifest_answer_;
    const std::string url = json_string(manifest_url_.value_or(default_url));
    return {200, R"({"success":true,"data":{"windows":{"url":)" + url + "}}}"};
}

}  // namespace corvane::test_server
