// Product versions: numbers separated by dots, as an installer's version
// resource and an Uninstall entry's DisplayVersion write them ("1.2.3",
// "99.0.0.0"), compared part by part. Pure and portable: the setup judges a
// downloaded installer with it, and the release tools check what they
// publish with the same rule.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct Version {
    std::vector<uint32_t> parts;  // at least one
};

// One or more parts separated by single dots, each ASCII digits only that a
// 32-bit number holds; nullopt for anything else ("1.2.3-beta", "v1", "1..2",
// " 1.2", "").
std::optional<Version> parse_version(std::string_view text);

// Part by part from the left, a missing part counting as 0: "1.10" > "1.9",
// "1.2" == "1.2.0".
std::strong_ordering compare_versions(const Version& a, const Version& b);

// The parts joined with dots, as given.
std::string version_text(const Version& version);

}  // namespace corvane
