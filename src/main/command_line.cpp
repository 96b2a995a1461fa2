/*
 * Reads the arguments in two ways. Options starting with "--" are matched exactly, case included,
 * and the first occurrence counts; the silent, theme and renderer words are matched without regard
 * to case and with any mix of leading dashes and slashes. The run mode is then chosen from the
 * resulting flags.
 */
#include "main/command_line.h"

#include <algorithm>

#include "base/text.h"

namespace corvane {
namespace {

// An argument with its leading "-" and "/" characters removed (any number,
// in any mix), and how many were removed.
struct SwitchWord {
    std::string_view rest;
    size_t stripped;
};

SwitchWord switch_word(std::string_view argument)
{
    // "-/silent" gives the rest "silent" and 2 stripped; an argument made only of dashes and
    // slashes gives an empty rest.
    const size_t start = std::min(argument.find_first_not_of("-/"), argument.size());
    return {argument.substr(start), start};
}

bool is_silent_switch(std::string_view argument)
{
    const SwitchWord word = switch_word(argument);
    // At least one leading character is required, so a bare "s" or "silent" does not count. The
    // theme and renderer words have no such condition.
    return word.stripped > 0 &&
           (equals_ignoring_ascii_case(word.rest, "s") || equals_ignoring_ascii_case(word.rest, "silent"));
}

std::optional<Theme> theme_word(std::string_view argument)
{
    const std::string word = ascii_lowercase(switch_word(argument).rest);
    if (word == "dark")
        return Theme::Dark;
    if (word == "light")
        return Theme::Light;
    return std::nullopt;
}

std::optional<std::string> renderer_pin(std::string_view argument)
{
    constexpr std::string_view prefix = "renderer=";
    const std::string word = ascii_lowercase(switch_word(argument).rest);
    if (!word.starts_with(prefix))
        return std::nullopt;
    // "/Renderer=ABC" gives "abc". A bare "renderer=" gives an empty string, which still counts as
    // a value and keeps later ones from being used.
    return word.substr(prefix.size());
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string> args)
{
    CommandLine result;
    const std::span<const std::string> options = args.empty() ? args : args.subspan(1);
    const auto first = [&](std::string_view option) { return std::find(options.begin(), options.end(), option); };
    const auto value_after = [&](auto it) -> const std::string* {
        // Null when the option is absent or is the last argument. Otherwise it points into the
        // caller's arguments, so the value is copied before use ends.
        return (it != options.end() && it + 1 != options.end()) ? &*(it + 1) : nullptr;
    };

    if (const auto benchmark = first("--benchmark"); benchmark != options.end()) {
        result.benchmark = true;
        // A following option is not mistaken for the report path: "--benchmark --url x" keeps the
        // default name. The other options take the next argument whatever it looks like.
        if (const std::string* path = value_after(benchmark); path && !path->starts_with("--"))
            result.benchmark_report = *path;
    }
    if (const std::string* count = value_after(first("--connections")))
        result.connections = parse_unsigned_decimal<uint64_t>(*count).value_or(DEFAULT_CONNECTIONS);
    if (const std::string* url = value_after(first("--url")))
        result.url = *url;
    if (const std::string* kept = value_after(first("--keep-download")))
        result.keep_download = *kept;
    result.allow_downgrade = first("--allow-downgrade") != options.end();

    // The word scans look at every argument, values of other options included.
    for (const std::string& argument : options) {
        result.silent = result.silent || is_silent_switch(argument);
        // The first match wins, so a later theme word changes nothing.
        if (!result.theme)
            result.theme = theme_word(argument);
        if (!result.renderer)
            result.renderer = renderer_pin(argument);
    }
    return result;
}

RunMode choose_run_mode(const CommandLine& command_line)
{
    if (command_line.benchmark)
        return RunMode::Benchmark;
    if (command_line.silent)
        return RunMode::Silent;
    return RunMode::Windowed;
}

}  // namespace corvane
