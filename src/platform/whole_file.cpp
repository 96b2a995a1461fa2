/*
 * Reads a file into memory in pieces, and replaces a file by writing a sibling and renaming it
 * over the target.
 */
#include "platform/files.h"

namespace corvane::platform {

std::optional<std::string> read_whole_file(const Path& path)
{
    Result<File> file = File::open_for_reading(path);
    if (!file.ok())
        return std::nullopt;
    std::string content;
    for (;;) {
        // An empty piece marks the end of the file. A failure midway drops what was read, so
        // callers never get part of a file.
        Result<std::string> piece = file.value().read(READ_PIECE);
        if (!piece.ok())
            return std::nullopt;
        if (piece.value().empty())
            return content;
        content += piece.value();
    }
}

Status write_file_atomically(const Path& path, std::string_view bytes)
{
    // "a.txt" is written as "a.txt.new" in the same folder; until the rename, the target keeps its
    // old content.
    const Path fresh(path.native() + Path::String{'.', 'n', 'e', 'w'});
    {
        Result<File> file = File::create(fresh);
        if (!file.ok())
            return file.failure();
        if (Status written = file.value().write(bytes); !written.ok())
            return written;
        // Flushed before the rename: a crash afterwards finds the new bytes whole.
        if (Status flushed = file.value().flush(); !flushed.ok())
            return flushed;
    }  // closed before it is renamed
    return rename_over(fresh, path);
}

}  // namespace corvane::platform
