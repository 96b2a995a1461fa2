// Whose signature an installer may carry: the build's trusted publishers.
// Pure and portable, so that the setup and the release tools that check an
// installer before it is published apply the same rule.
//
// A pin names a publisher in one of two forms:
//   subject:CN=Corvane Ltd, O=Corvane Ltd, C=GB
//     the signer certificate's subject, every attribute of it: the subject
//     must hold exactly these attributes with exactly these values (in any
//     order), and the pin must name at least CN and O. An attribute is
//     TYPE=VALUE, TYPE a name (CN, O, OU, C, L, ST, STREET, SERIALNUMBER,
//     E, DC; any letter case) or a dotted OID; a "," or "\" inside a value
//     is written "\," or "\\"; the attributes are separated by "," and
//     optional blanks.
//   key-sha256:<64 hexadecimal digits>
//     the SHA-256 of the signer certificate's public key (its DER-encoded
//     SubjectPublicKeyInfo), which a certificate renewed on the same key keeps.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/trust.h"

namespace corvane {

inline constexpr std::string_view SUBJECT_PIN_PREFIX = "subject:";
inline constexpr std::string_view KEY_PIN_PREFIX = "key-sha256:";

// One attribute of a subject pin as written, escapes kept in its value.
struct PinAttribute {
    std::string_view type;
    std::string_view value;
};

// The OID of an attribute type: a known name in any letter case, or a
// dotted OID as it is; nullopt for anything else.
constexpr std::optional<std::string_view> attribute_type_oid(std::string_view type)
{
    constexpr std::pair<std::string_view, std::string_view> NAMES[] = {
        {"CN", "2.5.4.3"},  {"SERIALNUMBER", "2.5.4.5"}, {"C", "2.5.4.6"},  {"L", "2.5.4.7"},
        {"ST", "2.5.4.8"},  {"STREET", "2.5.4.9"},       {"O", "2.5.4.10"}, {"OU", "2.5.4.11"},
        {"E", "1.2.840.113549.1.9.1"},                    {"DC", "0.9.2342.19200300.100.1.25"},
    };
    const auto same_letters = [](std::string_view a, std::string_view b) {
        return std::ranges::equal(a, b, [](char x, char y) { return (x | 0x20) == (y | 0x20); });
    };
    for (const auto& [name, oid] : NAMES) {
        if (same_letters(type, name))
            return oid;
    }
    // A dotted OID: at least two runs of digits, single dots between them.
    const bool digits_and_dots = !type.empty() && std::ranges::all_of(type, [](char c) {
        return c == '.' || (c >= '0' && c <= '9');
    });
    const bool well_formed = digits_and_dots && type.front() != '.' && type.back() != '.' &&
                             type.find("..") == std::string_view::npos &&
                             type.find('.') != std::string_view::npos;
    return well_formed ? std::optional(type) : std::nullopt;
}

// Takes "TYPE=VALUE" from the front of `rest`, and the separator after it;
// nullopt when the front is not one (an empty type or value, a "\" at the
// end, a separator with nothing after it).
constexpr std::optional<PinAttribute> take_pin_attribute(std::string_view& rest)
{
    const size_t equals = rest.find('=');
    if (equals == 0 || equals == std::string_view::npos)
        return std::nullopt;
    size_t end = equals + 1;
    while (end < rest.size() && rest[end] != ',') {
        if (rest[end] == '\\' && ++end == rest.size())
            return std::nullopt;
        ++end;
    }
    const PinAttribute attribute{rest.substr(0, equals), rest.substr(equals + 1, end - equals - 1)};
    if (attribute.value.empty())
        return std::nullopt;
    rest.remove_prefix(end);
    if (!rest.empty()) {
        rest.remove_prefix(1);  // the comma
        while (rest.starts_with(' '))
            rest.remove_prefix(1);
        if (rest.empty())
            return std::nullopt;
    }
    return attribute;
}

// Whether `pin` is one of the two forms above. Checked at compile time for
// the build's own setting, so a pin the rule cannot read never ships.
constexpr bool is_valid_publisher_pin(std::string_view pin)
{
    if (pin.starts_with(KEY_PIN_PREFIX)) {
        const std::string_view digits = pin.substr(KEY_PIN_PREFIX.size());
        return digits.size() == 64 && std::ranges::all_of(digits, [](char c) {
                   return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
               });
    }
    if (!pin.starts_with(SUBJECT_PIN_PREFIX))
        return false;
    std::string_view rest = pin.substr(SUBJECT_PIN_PREFIX.size());
    bool common_name = false;
    bool organization = false;
    do {
        const std::optional<PinAttribute> attribute = take_pin_attribute(rest);
        if (!attribute)
            return false;
        const std::optional<std::string_view> oid = attribute_type_oid(attribute->type);
        if (!oid)
            return false;
        common_name = common_name || *oid == "2.5.4.3";
        organization = organization || *oid == "2.5.4.10";
    } while (!rest.empty());
    return common_name && organization;
}

// How the signer matched a pin.
enum class PublisherMatch { None, Subject, Key };

// The first of `pins` that names this signer decides; None when none does
// (an invalid pin names nobody).
PublisherMatch match_trusted_publisher(const platform::SignerIdentity& signer,
                                       std::span<const std::string_view> pins);

// The subject as a pin writes it, in the certificate's order, without the
// prefix: "CN=Corvane Ltd, O=Corvane Ltd, C=GB". Known types by their names,
// others by their OIDs; "," and "\" in values escaped.
std::string subject_text(const std::vector<platform::NameAttribute>& subject);

}  // namespace corvane
