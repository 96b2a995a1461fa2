/*
 * Copies the installer out of the program's own resource and compares a written copy with it.
 * extract_payload first settles whether the resource is usable, then announces the work in the
 * shared SetupState, creates the file and leaves copying and progress to write_in_chunks.
 * check_extracted_installer looks the resource up anew and matches the held file against it piece
 * by piece.
 */
#include "pipeline/payload.h"

#include <string>

#include "log/setup_log.h"
#include "platform/files.h"
#include "platform/resources.h"

namespace corvane {
namespace {

// Logs why the embedded resource is not used; the setup then downloads.
Result<PayloadOutcome> no_payload(std::string_view why)
{
    log_message("payload: " + std::string(why));
    return PayloadOutcome::NoPayload;
}

}  // namespace

Result<PayloadOutcome> extract_payload(SetupState& state, const Path& installer_path)
{
    const platform::RawData payload = platform::find_own_raw_data(EMBEDDED_INSTALLER_RESOURCE_ID);
    switch (payload.lookup) {
    case platform::RawDataLookup::NotFound: return no_payload("no embedded installer — running as the online setup");
    case platform::RawDataLookup::Empty: return no_payload("resource present but empty — falling back to downloading");
    case platform::RawDataLookup::NotLockable:
        return no_payload("resource could not be locked — falling back to downloading");
    case platform::RawDataLookup::Found: break;
    }
    const std::string_view bytes = payload.bytes;
    // Tested before any change to `state`, so a fallback to downloading finds the phase, counters
    // and from_payload untouched.
    if (!bytes.starts_with("MZ"))
        return no_payload("embedded resource is not an executable — ignoring");

    log_message("payload: " + std::to_string(bytes.size()) + " bytes embedded");
    state.from_payload.store(true);
    set_phase(state, Phase::Extracting);
    state.bytes_total.store(bytes.size());
    state.bytes_done.store(0);

    // Declared outside the block so that the result outlives the File object.
    Status copied;
    {
        Result<platform::File> file = platform::File::create(installer_path);
        if (!file.ok())
            return Failure{"Could not create the installer file: " + file.message()};
        copied = write_in_chunks(bytes, state, [&file](std::string_view chunk) { return file.value().write(chunk); });
    }  // the file is closed here, on success and failure alike
    // Passed on unchanged, as write_in_chunks already words its failures for the user.
    if (!copied.ok())
        return copied.failure();
    log_message("payload extracted to " + display_path(installer_path));
    return PayloadOutcome::Extracted;
}

Status check_extracted_installer(platform::File& held)
{
    const platform::RawData payload = platform::find_own_raw_data(EMBEDDED_INSTALLER_RESOURCE_ID);
    // The part of the resource not yet matched; it shrinks from the front with each piece read.
    std::string_view expected = payload.bytes;
    for (;;) {
        const Result<std::string> read = held.read(platform::READ_PIECE);
        if (!read.ok())
            return Failure{"Could not write the installer to disk: " + read.message()};
        if (read.value().empty())
            break;
        // Also false when the piece is longer than what remains, so a file with extra bytes at its
        // end fails here.
        if (!expected.starts_with(read.value()))
            return Failure{"Could not write the installer to disk: the copy differs from the embedded installer"};
        expected.remove_prefix(read.value().size());
    }
    // The file ended while embedded bytes were still unmatched: the copy is too short.
    if (!expected.empty())
        return Failure{"Could not write the installer to disk: the copy differs from the embedded installer"};
    return {};
}

}  // namespace corvane
