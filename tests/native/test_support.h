// Helpers for the native tests.
#pragma once

#include <chrono>
#include <string>

namespace corvane::testing {

// A fresh folder that TMPDIR points at while the object lives, so the setup
// log of the code under test lands there; removed afterwards.
class ScopedTempDir {
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string read_log() const;

private:
    std::string path_;
    std::string previous_tmpdir_;
    bool had_tmpdir_;
};

std::string read_file(const std::string& path);

// The steady clock's time `seconds` after its epoch: a made-up time line for
// the code that decides by the clock.
inline std::chrono::steady_clock::time_point at(double seconds)
{
    return std::chrono::steady_clock::time_point{} +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace corvane::testing
