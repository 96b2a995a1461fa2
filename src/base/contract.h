// What the setup sends to the product installer, the update server and the
// download host, and what it relies on from them: the values live here once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// The product installer.
inline constexpr std::string_view INSTALLER_FILE_NAME = "CorvaneSetup.exe";
inline constexpr std::string_view INSTALLER_SILENT_ARGUMENT = "/S";
inline constexpr std::string_view SESSION_MARKER_VARIABLE = "CORVANE_SETUP_SESSION";
inline constexpr std::string_view PRODUCT_NAME = "Corvane";
inline constexpr std::string_view PRODUCT_EXECUTABLE = "Corvane.exe";

// The update server and the download host.
inline constexpr std::string_view VERSION_ENDPOINT_PATH = "/api/desktop/version";
inline constexpr std::string_view USER_AGENT = "CorvaneOnlineSetup/0.1.0";
inline constexpr std::string_view ACCEPT_ANY = "*/*";
inline constexpr std::string_view RANGE_PROBE = "bytes=0-0";

// The `range` header value for the inclusive byte range from..to.
inline std::string byte_range(uint64_t from, uint64_t to)
{
    return "bytes=" + std::to_string(from) + "-" + std::to_string(to);
}

}  // namespace corvane
