// Asking the update server which installer is current.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/build_config.h"
#include "net/http_client.h"
#include "net/manifest_reader.h"

namespace corvane {

// The whole manifest exchange, from sending until the body is read.
inline constexpr std::chrono::milliseconds MANIFEST_TIME_LIMIT{15000};
// The manifest is about a hundred bytes; a body past this is not one.
inline constexpr uint64_t MANIFEST_MAX_BYTES = 1 << 20;

// The manifest's entry for the current installer: its https address exactly
// as the manifest holds it, and its SHA-256 pin when the server gives one; or
// the failure message for the user. Logs "manifest {endpoint} -> {status}".
Result<ManifestEntry> fetch_installer_entry(const HttpClient& client, std::string_view endpoint = VERSION_ENDPOINT);

// The address alone, for callers that do not check the pin.
Result<std::string> fetch_installer_url(const HttpClient& client, std::string_view endpoint = VERSION_ENDPOINT);

}  // namespace corvane
