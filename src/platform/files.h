// File operations the program needs. Every file is opened with read, write
// and delete sharing, so a log viewer or an antivirus scanner holding a file
// open does not make the program fail, and a handle is closed on every path.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/path.h"
#include "base/result.h"

namespace corvane::platform {

// The piece size for reading a whole file: large enough that the reads cost
// little, small enough to come from the heap's free blocks. Under Wine a
// buffer of 1 MiB per read is mapped and unmapped each time, which doubled
// the time to hash a 512 MiB file (5.0 s against 2.7 s).
inline constexpr size_t READ_PIECE = 64 * 1024;

// Appends `bytes` at the end of the file in one write, creating the file if
// needed. Writers in other threads and processes never cut into each other's
// bytes. Returns false on any failure; the bytes are then lost.
bool append_to_file(const Path& path, std::string_view bytes);

// Creates the file, or truncates it, and writes `bytes`. False on failure.
bool replace_file(const Path& path, std::string_view bytes);

// Deletes the file; one that is not there counts as deleted. Fails with the
// system's error description (in use, no permission).
Status delete_file(const Path& path);

// Moves `from` to `to`. A file already at `to` is never replaced: the move
// then fails like any other, with the system's error description.
Status move_file(const Path& from, const Path& to);

// Renames `from` to `to` in one step, replacing a file there: a reader
// finds the one file or the other, never neither. Fails with the system's
// error description.
Status rename_over(const Path& from, const Path& to);

// True when something (a file, a folder, a link) has this path.
bool path_exists(const Path& path);

// The file's size as the file system reports it; nullopt when it cannot be read.
std::optional<uint64_t> file_size(const Path& path);

// When the file was last written; nullopt when that cannot be read.
std::optional<std::chrono::system_clock::time_point> last_write_time(const Path& path);

// The whole file, or nullopt when it cannot be opened or read.
std::optional<std::string> read_whole_file(const Path& path);

// Replaces the file with `bytes` as one step: they are written to
// "{path}.new", flushed to the disk and renamed over the file, so that a
// reader (or a run after a crash) finds the old bytes or the new, never a
// mixture. Fails with the system's error description.
Status write_file_atomically(const Path& path, std::string_view bytes);

// The room left on the volume that holds a folder.
struct VolumeSpace {
    std::string volume;   // its root as the user knows it ("C:\"), display form
    uint64_t free_bytes;  // what this user may still write there
};
// nullopt when the system cannot tell (the folder is missing, for one).
std::optional<VolumeSpace> volume_space(const Path& folder);

// An open file. Failures carry the system's error description in the common
// form (describe_os_error), for callers to put behind their own lead text.
// Closed when destroyed; movable, not copyable.
class File {
public:
    // Creates the file for writing, replacing any existing one.
    static Result<File> create(const Path& path);
    // Opens an existing file for writing, its bytes kept.
    static Result<File> open_for_update(const Path& path);
    // Opens an existing file for reading.
    static Result<File> open_for_reading(const Path& path);
    // Opens an existing file for reading and holds it: while it is open,
    // others may read the file but not write, rename or delete it.
    static Result<File> open_held(const Path& path);

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Writes all of `bytes` at the current position, retrying short writes.
    Status write(std::string_view bytes);

    // Writes all of `bytes` at `offset` without using the file position, so
    // several threads may write disjoint ranges of one file at once.
    Status write_at(uint64_t offset, std::string_view bytes) const;

    // Moves the end of the file to `length` without writing data.
    Status set_length(uint64_t length);

    // Waits until every byte written so far is on the disk.
    Status flush() const;

    // Reads up to `size` bytes at the current position with one read; an
    // empty result is the end of the file. READ_PIECE suits reading a whole file.
    Result<std::string> read(size_t size);

    // Moves the position back to the file's first byte.
    Status rewind();

#ifdef _WIN32
    using Native = void*;  // HANDLE
#else
    using Native = int;
#endif
    // For the platform layer's own calls on the open file.
    Native native() const { return native_; }

private:
    explicit File(Native native) : native_(native) {}
    void close();
    Native native_;
};

}  // namespace corvane::platform
