#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

namespace corvane::platform {
namespace {

bool write_whole(int fd, std::string_view bytes)
{
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    return written >= 0 && static_cast<size_t>(written) == bytes.size();
}

bool write_new_descriptor(int fd, std::string_view bytes)
{
    if (fd < 0)
        return false;
    const bool written = write_whole(fd, bytes);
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
    return write_new_descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), bytes);
}

bool delete_file(const Path& path)
{
    return ::unlink(path.c_str()) == 0;
}

}  // namespace corvane::platform
