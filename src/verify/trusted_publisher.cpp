#include "verify/trusted_publisher.h"

#include "base/text.h"

namespace corvane {
namespace {

using platform::NameAttribute;

std::string unescaped(std::string_view value)
{
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\')
            ++i;  // a valid pin never ends on the escape
        text += value[i];
    }
    return text;
}

// The attributes a valid subject pin names, by OID, sorted: the order in
// which a certificate lists them does not tell one publisher from another.
std::vector<std::pair<std::string, std::string>> pinned_subject(std::string_view attributes)
{
    std::vector<std::pair<std::string, std::string>> pinned;
    while (!attributes.empty()) {
        const PinAttribute attribute = *take_pin_attribute(attributes);
        pinned.emplace_back(std::string(*attribute_type_oid(attribute.type)), unescaped(attribute.value));
    }
    std::ranges::sort(pinned);
    return pinned;
}

bool subject_matches(const std::vector<NameAttribute>& subject, std::string_view attributes)
{
    std::vector<std::pair<std::string, std::string>> held;
    for (const NameAttribute& attribute : subject)
        held.emplace_back(attribute.oid, attribute.value);
    std::ranges::sort(held);
    return held == pinned_subject(attributes);
}

// The name a pin uses for a type, or the OID itself.
std::string_view attribute_type_name(std::string_view oid)
{
    for (std::string_view name : {"CN", "SERIALNUMBER", "C", "L", "ST", "STREET", "O", "OU", "E", "DC"}) {
        if (attribute_type_oid(name) == oid)
            return name;
    }
    return oid;
}

}  // namespace

PublisherMatch match_trusted_publisher(const platform::SignerIdentity& signer, std::span<const std::string_view> pins)
{
    for (std::string_view pin : pins) {
        if (!is_valid_publisher_pin(pin))
            continue;
        if (pin.starts_with(KEY_PIN_PREFIX)) {
            if (ascii_lowercase(pin.substr(KEY_PIN_PREFIX.size())) == signer.public_key_sha256)
                return PublisherMatch::Key;
        } else if (subject_matches(signer.subject, pin.substr(SUBJECT_PIN_PREFIX.size()))) {
            return PublisherMatch::Subject;
        }
    }
    return PublisherMatch::None;
}

std::string subject_text(const std::vector<NameAttribute>& subject)
{
    std::string text;
    for (const NameAttribute& attribute : subject) {
        if (!text.empty())
            text += ", ";
        text += std::string(attribute_type_name(attribute.oid)) + "=";
        for (char c : attribute.value) {
            if (c == ',' || c == '\\')
                text += '\\';
            text += c;
        }
    }
    return text;
}

}  // namespace corvane
