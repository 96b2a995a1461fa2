// The installer embedded in an offline build of the setup program: raw-data
// resource 1 of the executable, copied into the work folder instead of
// downloading one.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/path.h"
#include "base/result.h"
#include "pipeline/setup_state.h"
#include "platform/files.h"

namespace corvane {

enum class PayloadOutcome {
    NoPayload,  // nothing usable is embedded: the installer is downloaded
    Extracted,  // the installer file is complete
};

inline constexpr uint16_t EMBEDDED_INSTALLER_RESOURCE_ID = 1;
inline constexpr uint64_t PAYLOAD_CHUNK_SIZE = 4 * 1024 * 1024;

// Copies the embedded installer to `installer_path`, replacing any file
// there. Returns NoPayload, with one "payload: " log line saying why, when
// the resource is missing, empty, cannot be locked or does not begin with
// "MZ". Otherwise logs its size, sets from_payload, moves the phase to
// Extracting and sets the byte counters, then copies. Fails with
// "Could not create the installer file: {error}", "Cancelled." or
// "Could not write the installer to disk: {error}"; a partly written file
// is left for the caller to remove with the work folder.
Result<PayloadOutcome> extract_payload(SetupState& state, const Path& installer_path);

// Reads the extracted installer through `held` (held since the copy was
// written) and compares it with the embedded bytes, so that the file that
// runs is the one the program carries. Fails with
// "Could not write the installer to disk: {error}", the error being the
// read error or "the copy differs from the embedded installer".
Status check_extracted_installer(platform::File& held);

using ChunkWriter = std::function<Status(std::string_view chunk)>;

// The copy loop: hands `bytes` to `write` in chunks of PAYLOAD_CHUNK_SIZE
// (the last one shorter), straight from where they lie, adding each
// written chunk to bytes_done. Checks cancel_requested before every chunk
// and then fails with "Cancelled."; a failed write fails with
// "Could not write the installer to disk: {writer's error}".
Status write_in_chunks(std::string_view bytes, SetupState& state, const ChunkWriter& write);

}  // namespace corvane
