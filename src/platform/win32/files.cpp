/*
 * Reads, writes, moves and deletes files through Win32. The free functions take a path and leave
 * nothing open afterwards, while File owns one handle until it is closed, reassigned or destroyed.
 * A File comes from one of the static openers, which return the system's error instead when the
 * open fails. Its read, write and rewind share the handle's file position; write_at brings its own
 * offset.
 */
#include "platform/files.h"

#include <algorithm>

#include "platform/system.h"
#include "platform/win32/win32.h"

namespace corvane::platform {
namespace {

UniqueHandle open_for_writing(const Path& path, DWORD disposition)
{
    return UniqueHandle(CreateFileW(path.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

// One WriteFile call with no retry: a short write counts as failure, and so does a size that a
// DWORD can't hold. A null `position` writes at the handle's current position.
bool write_whole(HANDLE file, std::string_view bytes, OVERLAPPED* position)
{
    if (bytes.size() > MAXDWORD)
        return false;
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, position) &&
           written == bytes.size();
}

}  // namespace

bool append_to_file(const Path& path, std::string_view bytes)
{
    UniqueHandle file = open_for_writing(path, OPEN_ALWAYS);
    if (!file.valid())
        return false;

    // Concurrent appends are not atomic everywhere (Wine and network shares
    // let two writers land on the same end of file), so writers take turns
    // through an exclusive lock on one byte far beyond any real end of file.
    // Readers of the actual content never meet the lock. If locking is not
    // supported the write goes ahead anyway.
    OVERLAPPED turn{};
    // The high half alone puts the locked byte at 0x40000000 << 32, which is 2^62.
    turn.OffsetHigh = 0x40000000;
    const bool locked = LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn);

    OVERLAPPED end_of_file{};
    // An offset with all 64 bits set tells WriteFile to write at the end of the file as it is at
    // that moment, so the position is settled only once the lock is held.
    end_of_file.Offset = 0xFFFFFFFF;
    end_of_file.OffsetHigh = 0xFFFFFFFF;
    const bool written = write_whole(file.get(), bytes, &end_of_file);

    if (locked)
        UnlockFileEx(file.get(), 0, 1, 0, &turn);
    return written;
}

// CREATE_ALWAYS empties an existing file on opening, so after a false return the old content may
// already be gone.
bool replace_file(const Path& path, std::string_view bytes)
{
    UniqueHandle file = open_for_writing(path, CREATE_ALWAYS);
    return file.valid() && write_whole(file.get(), bytes, nullptr);
}

Status delete_file(const Path& path)
{
    if (!DeleteFileW(path.c_str())) {
        const DWORD error = GetLastError();
        // A file or folder that isn't there counts as deleted.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return Failure{describe_os_error(error)};
    }
    return {};
}

// Fails when `to` already exists. Between volumes the move becomes a copy followed by a delete.
Status move_file(const Path& from, const Path& to)
{
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED))
        return Failure{describe_os_error(GetLastError())};
    return {};
}

// Replaces an existing `to`. Copying isn't allowed here, so both paths must be on the same volume;
// write-through holds the return until the move has reached the disk.
Status rename_over(const Path& from, const Path& to)
{
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Failure{describe_os_error(GetLastError())};
    return {};
}

bool path_exists(const Path& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace corvane::platform

namespace corvane::platform {
namespace {

// Must run straight after the failing call, before another API call overwrites the thread's error
// code.
Failure last_error()
{
    return Failure{describe_os_error(GetLastError())};
}

}  // namespace

std::optional<uint64_t> file_size(const Path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    // Widened before the shift, so the high half survives: high 1 and low 5 give 4,294,967,301
    // bytes.
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<std::chrono::system_clock::time_point> last_write_time(const Path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    // 100-nanosecond steps since 1601-01-01, 11,644,473,600 s before the Unix epoch.
    const uint64_t steps = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    using Steps = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    // For example, 116,444,736,000,000,000 steps are exactly 11,644,473,600 s and give the Unix
    // epoch; earlier times come out negative.
    const Steps since_unix_epoch = Steps(static_cast<int64_t>(steps)) - std::chrono::seconds(11644473600);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_unix_epoch));
}

std::optional<VolumeSpace> volume_space(const Path& folder)
{
    wchar_t volume[MAX_PATH + 1];
    ULARGE_INTEGER available{};
    // The first call finds the root of the volume holding the folder. The second reports the bytes
    // available to the calling user, which a quota can make fewer than the volume's free space.
    if (!GetVolumePathNameW(folder.c_str(), volume, MAX_PATH + 1) ||
        !GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return VolumeSpace{narrow(volume), available.QuadPart};
}

Result<File> File::create(const Path& path)
{
    UniqueHandle file = open_for_writing(path, CREATE_ALWAYS);
    if (!file.valid())
        return last_error();
    // release() gives the handle up to the File; otherwise the UniqueHandle would close it on
    // return.
    return File(file.release());
}

Result<File> File::open_for_update(const Path& path)
{
    UniqueHandle file = open_for_writing(path, OPEN_EXISTING);
    if (!file.valid())
        return last_error();
    return File(file.release());
}

Result<File> File::open_for_reading(const Path& path)
{
    UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return last_error();
    return File(file.release());
}

// Shares reading only: while this File is open nobody else can open the file to write, rename or
// delete it, and the open itself fails if somebody already has it open for writing.
Result<File> File::open_held(const Path& path)
{
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return last_error();
    return File(file.release());
}

File::File(File&& other) noexcept : native_(other.native_)
{
    // Null marks a File without a handle, so the moved-from object's destructor closes nothing.
    other.native_ = nullptr;
}

File& File::operator=(File&& other) noexcept
{
    // The old handle passes to `other` and stays open until that object is closed or destroyed.
    // Moving a File onto itself changes nothing.
    std::swap(native_, other.native_);
    return *this;
}

File::~File()
{
    close();
}

void File::close()
{
    if (native_)
        CloseHandle(native_);
    // Makes a second close, or the destructor after a close, do nothing.
    native_ = nullptr;
}

Status File::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count, so large input goes out in pieces of at most 1 GiB: 2.5
        // GiB takes writes of 1, 1 and 0.5 GiB. A failure partway leaves the earlier pieces
        // written.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(native_, bytes.data(), chunk, &written, nullptr))
            return last_error();
        if (written == 0)  // would loop for ever
            return Failure{describe_os_error(ERROR_WRITE_FAULT)};
        bytes.remove_prefix(written);
    }
    return {};
}

Status File::write_at(uint64_t offset, std::string_view bytes) const
{
    // A synchronous write given its own byte offset: the handle's shared
    // file position plays no part in where the bytes land.
    while (!bytes.empty()) {
        OVERLAPPED at{};
        // The offset is split into halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(native_, bytes.data(), chunk, &written, &at))
            return last_error();
        if (written == 0)  // would loop for ever
            return Failure{describe_os_error(ERROR_WRITE_FAULT)};
        bytes.remove_prefix(written);
        // Moves on by what was really written, so a short write resumes at the next unwritten
        // byte.
        offset += written;
    }
    return {};
}

// Cuts or extends the file without moving the file position.
Status File::set_length(uint64_t length)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(native_, FileEndOfFileInfo, &end, sizeof end))
        return last_error();
    return {};
}

Status File::flush() const
{
    if (!FlushFileBuffers(native_))
        return last_error();
    return {};
}

Status File::rewind()
{
    if (!SetFilePointerEx(native_, LARGE_INTEGER{}, nullptr, FILE_BEGIN))
        return last_error();
    return {};
}

// Makes one read from the current position, of at most 1 GiB even when more is asked for. The
// result can be shorter than `size`, and is empty at the end of the file, so a caller wanting
// everything repeats until it gets an empty string.
Result<std::string> File::read(size_t size)
{
    std::string bytes(std::min<size_t>(size, 1u << 30), '\0');
    DWORD got = 0;
    if (!ReadFile(native_, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr))
        return last_error();
    bytes.resize(got);
    return bytes;
}

}  // namespace corvane::platform
