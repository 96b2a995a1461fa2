// Asking the update server which installer is current.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "main/build_config.h"
#include "pipeline/http_client.h"

namespace corvane {

// The whole manifest exchange, from sending until the body is read.
inline constexpr std::chrono::milliseconds MANIFEST_TIME_LIMIT{15000};
// The manifest is about a hundred bytes; a body past this is not one.
inline constexpr uint64_t MANIFEST_MAX_BYTES = 1 << 20;

// The https address of the current installer, exactly as the manifest holds
// it, or the failure message for the user. Logs "manifest {endpoint} -> {status}".
Result<std::string> fetch_installer_url(const HttpClient& client, std::string_view endpoint = VERSION_ENDPOINT);

}  // namespace corvane
