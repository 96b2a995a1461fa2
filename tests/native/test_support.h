// Helpers for the native tests.
#pragma once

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

}  // namespace corvane::testing
