// The installer check's SHA-256 over one file, natively, in the one
// sequential read the setup makes after a download:
//   hash_bench FILE
// Output: one line "seconds=S bytes=B sha256=HEX", or "error=MESSAGE".
#include <chrono>
#include <cstdio>

#include "platform/files.h"
#include "verify/installer_hash.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::printf("error=usage: hash_bench FILE\n");
        return 2;
    }
    const corvane::Path path{std::string(argv[1])};
    corvane::Result<corvane::platform::File> file = corvane::platform::File::open_for_reading(path);
    if (!file.ok()) {
        std::printf("error=%s\n", file.message().c_str());
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    const corvane::Result<std::string> digest = corvane::sha256_of_file(file.value());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!digest.ok()) {
        std::printf("error=%s\n", digest.message().c_str());
        return 1;
    }
    std::printf("seconds=%.3f bytes=%llu sha256=%s\n", seconds,
                static_cast<unsigned long long>(corvane::platform::file_size(path).value_or(0)),
                digest.value().c_str());
    return 0;
}
