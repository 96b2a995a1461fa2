#include "platform/files.h"

#include "platform/win32/win32.h"

namespace corvane::platform {
namespace {

UniqueHandle open_for_writing(const Path& path, DWORD disposition)
{
    return UniqueHandle(CreateFileW(path.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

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
    turn.OffsetHigh = 0x40000000;
    const bool locked = LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn);

    OVERLAPPED end_of_file{};
    end_of_file.Offset = 0xFFFFFFFF;
    end_of_file.OffsetHigh = 0xFFFFFFFF;
    const bool written = write_whole(file.get(), bytes, &end_of_file);

    if (locked)
        UnlockFileEx(file.get(), 0, 1, 0, &turn);
    return written;
}

bool replace_file(const Path& path, std::string_view bytes)
{
    UniqueHandle file = open_for_writing(path, CREATE_ALWAYS);
    return file.valid() && write_whole(file.get(), bytes, nullptr);
}

bool delete_file(const Path& path)
{
    return DeleteFileW(path.c_str()) != 0;
}

}  // namespace corvane::platform
