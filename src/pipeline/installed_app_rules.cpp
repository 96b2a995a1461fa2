/*
 * Reads meaning into the raw strings of an Uninstall entry and weighs the installer's version
 * against the installed one. It works only on the values passed in, without touching registry or
 * disk, so a path returned here may name nothing until find_installed_app's helpers check it. The
 * trimming helpers return views into the caller's text, which the public functions copy into a
 * string before returning.
 */
#include <array>
#include <limits>

#include "base/contract.h"
#include "base/text.h"
#include "pipeline/installed_app.h"
#include "verify/verify_installer.h"

namespace corvane {
namespace {

// Every Unicode White_Space character, in UTF-8.
constexpr std::array<std::string_view, 25> WHITE_SPACE = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::string_view trim_white_space(std::string_view text)
{
    // Passes repeat until one removes nothing, since each tries the characters once in table
    // order: in " \tx" the tab is tested before the space, so it goes only in the second pass.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (std::string_view space : WHITE_SPACE) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

std::string_view trim_quotes(std::string_view text)
{
    // Quotes need not be paired. A text of quotes alone is emptied here, and the second loop then
    // does nothing.
    while (text.starts_with('"'))
        text.remove_prefix(1);
    while (text.ends_with('"'))
        text.remove_suffix(1);
    return text;
}

// An optional "+" or "-", then one or more ASCII digits, within the range
// of a signed 32-bit number.
bool is_int32(std::string_view text)
{
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    // A second sign, as in "-+5", is refused here instead of reaching the number parser.
    if (text.empty() || text.front() == '+')
        return false;
    const std::optional<uint32_t> magnitude = parse_unsigned_decimal<uint32_t>(text);
    // The negative side reaches one further: 2147483648 passes only with a minus. Unsigned
    // arithmetic keeps the added 1 from overflowing.
    const uint32_t limit = uint32_t(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0);
    return magnitude && *magnitude <= limit;
}

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

}  // namespace

bool is_product_display_name(std::string_view display_name)
{
    if (!display_name.starts_with(PRODUCT_NAME))
        return false;
    const std::string_view rest = display_name.substr(PRODUCT_NAME.size());
    // "Corvane 2" matches; "Corvane Tools" and "Corvane " do not. The size test must precede the
    // read of rest[1].
    return rest.empty() || (rest.size() >= 2 && rest[0] == ' ' && is_ascii_digit(rest[1]));
}

std::string executable_from_display_icon(std::string_view display_icon)
{
    std::string_view text = trim_quotes(trim_white_space(display_icon));
    const size_t comma = text.rfind(',');
    // In "C:\A,B\app.exe" the text after the comma is no number, so the path stays whole.
    if (comma != std::string_view::npos && is_int32(trim_white_space(text.substr(comma + 1))))
        text = text.substr(0, comma);
    // Trimmed again because cutting the index can expose a closing quote: "C:\app.exe",0 with a
    // quoted path has become C:\app.exe" by now.
    return std::string(trim_quotes(trim_white_space(text)));
}

std::string folder_from_install_location(std::string_view install_location)
{
    return std::string(trim_quotes(trim_white_space(install_location)));
}

bool has_exe_extension(std::string_view path)
{
    size_t name_start = path.size();
    while (name_start > 0 && !is_separator(path[name_start - 1]))
        --name_start;
    const std::string_view name = path.substr(name_start);
    const size_t dot = name.rfind('.');
    // A dot at position 0 is refused, so ".exe" alone fails; a path ending in a separator has an
    // empty name and fails too.
    return dot != std::string_view::npos && dot > 0 && equals_ignoring_ascii_case(name.substr(dot + 1), "exe");
}

Status judge_installer_version(const std::optional<Version>& installer, const std::optional<InstalledApp>& installed,
                               bool allow_downgrade)
{
    if (!installed)
        return {};
    // Comes before allow_downgrade is looked at, so that flag does not excuse an unreadable
    // version.
    if (!installer)
        return Failure{std::string(VERSION_UNREADABLE_MESSAGE)};
    const std::optional<Version> current =
        installed->display_version ? parse_version(*installed->display_version) : std::nullopt;
    // Equal versions pass. A set `current` implies a display_version, which makes the dereference
    // in the message valid.
    if (current && compare_versions(*installer, *current) < 0 && !allow_downgrade)
        return Failure{"The downloaded installer is older than the installed Corvane (" + version_text(*installer) +
                       " < " + *installed->display_version + "). It was not run."};
    return {};
}

std::string version_line(const std::optional<Version>& installer, const std::optional<InstalledApp>& installed)
{
    const std::string installed_text =
        !installed ? "none" : installed->display_version.value_or("unknown");
    return "version: installer " + (installer ? version_text(*installer) : "unknown") + ", installed " +
           installed_text;
}

bool is_absolute_windows_path(std::string_view path)
{
    // Setting bit 0x20 folds upper case to lower, so 'C' (0x43) becomes 'c' (0x63). The separator
    // is required because "C:app.exe" depends on the drive's current folder.
    const bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
                       is_separator(path[2]);
    const bool network_or_device = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
    return drive || network_or_device;
}

}  // namespace corvane
