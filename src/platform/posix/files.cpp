/*
 * Works on files through POSIX calls, in two ways. The free functions take a path and finish their
 * work in one call, while File owns an open descriptor from one of its three opening functions
 * until it is closed or destroyed. Failures come back as false, nullopt or a Failure with the
 * system's error text, depending on the function.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/system.h"

namespace corvane::platform {
namespace {

// Makes a single attempt: a write that takes only part of the bytes counts as failed, and the part
// stays in the file.
bool write_whole(int fd, std::string_view bytes)
{
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    return written >= 0 && static_cast<size_t>(written) == bytes.size();
}

// Takes over the descriptor straight from open, so a negative one means that opening failed.
bool write_new_descriptor(int fd, std::string_view bytes)
{
    if (fd < 0)
        return false;
    const bool written = write_whole(fd, bytes);
    // close stands first so that it runs even after a failed write; an error it reports also makes
    // the result false.
    return ::close(fd) == 0 && written;
}

}  // namespace

bool append_to_file(const Path& path, std::string_view bytes)
{
    // One write to an O_APPEND descriptor lands whole at the end of the file.
    return write_new_descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644), bytes);
}

bool replace_file(const Path& path, std::string_view bytes)
{
    // O_TRUNC empties the existing file before the new bytes go in, so a failed write leaves
    // neither the old content nor the whole new one.
    return write_new_descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), bytes);
}

Status delete_file(const Path& path)
{
    // A file that is already gone counts as deleted.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return Failure{describe_os_error(last_os_error())};
    return {};
}

Status move_file(const Path& from, const Path& to)
{
    // RENAME_NOREPLACE makes the system refuse when `to` exists, in the same step as the move; a
    // separate check beforehand would leave a gap between the two.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return Failure{describe_os_error(last_os_error())};
    return {};
}

Status rename_over(const Path& from, const Path& to)
{
    // Unlike move_file, this replaces an existing `to`, and other processes see either the old
    // file or the new one under that name.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Failure{describe_os_error(last_os_error())};
    return {};
}

bool path_exists(const Path& path)
{
    struct stat info{};
    // lstat looks at the entry itself, so a symbolic link counts as existing even when its target
    // is missing.
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace corvane::platform

namespace corvane::platform {
namespace {

// Call this straight after the failed call, before another one can replace the error code.
Failure last_error()
{
    return Failure{describe_os_error(last_os_error())};
}

}  // namespace

std::optional<uint64_t> file_size(const Path& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

std::optional<std::chrono::system_clock::time_point> last_write_time(const Path& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                 std::chrono::nanoseconds(info.st_mtim.tv_nsec));
}

std::optional<VolumeSpace> volume_space(const Path& folder)
{
    struct statvfs info;
    if (::statvfs(folder.c_str(), &info) != 0)
        return std::nullopt;
    // Only the native tests ask: the folder stands for its volume.
    return VolumeSpace{folder.native(), static_cast<uint64_t>(info.f_bavail) * info.f_frsize};
}

Result<File> File::create(const Path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return last_error();
    return File(fd);
}

Result<File> File::open_for_update(const Path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return last_error();
    return File(fd);
}

Result<File> File::open_for_reading(const Path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return last_error();
    return File(fd);
}

File::File(File&& other) noexcept : native_(other.native_)
{
    other.native_ = -1;
}

File& File::operator=(File&& other) noexcept
{
    // The descriptor held until now moves to `other` and stays open until that object is closed or
    // destroyed. Assigning a File to itself changes nothing.
    std::swap(native_, other.native_);
    return *this;
}

File::~File()
{
    close();
}

void File::close()
{
    if (native_ >= 0)
        ::close(native_);
    // -1 marks the object as closed, so a second close, or the destructor after it, does nothing.
    native_ = -1;
}

// Goes on after partial writes and interrupted calls until all bytes are out. After a failure the
// bytes written so far remain in the file.
Status File::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(native_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        if (written == 0)  // would loop for ever
            return Failure{describe_os_error(EIO)};
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

// pwrite leaves the file position alone, so write and read carry on where they were. After a
// partial write both the rest and its offset move on: 10 bytes at offset 100 of which 4 were taken
// continue with 6 bytes at 104.
Status File::write_at(uint64_t offset, std::string_view bytes) const
{
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(native_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        if (written == 0)  // would loop for ever
            return Failure{describe_os_error(EIO)};
        bytes.remove_prefix(static_cast<size_t>(written));
        offset += static_cast<uint64_t>(written);
    }
    return {};
}

// Cuts the file or extends it with zero bytes; the file position does not move, even if it now
// lies past the end.
Status File::set_length(uint64_t length)
{
    if (::ftruncate(native_, static_cast<off_t>(length)) != 0)
        return last_error();
    return {};
}

Status File::flush() const
{
    if (::fsync(native_) != 0)
        return last_error();
    return {};
}

Status File::rewind()
{
    if (::lseek(native_, 0, SEEK_SET) != 0)
        return last_error();
    return {};
}

// Returns what one successful read gives, which may be fewer than `size` bytes; an empty string
// for a nonzero `size` means the end of the file.
Result<std::string> File::read(size_t size)
{
    std::string bytes(size, '\0');
    ssize_t got;
    do {
        got = ::read(native_, bytes.data(), bytes.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return last_error();
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

}  // namespace corvane::platform
