// A download host played by a test, for the download engine's scheduling:
// it answers the engine's requests through a scripted transport, in
// microseconds and without sockets. It serves `total` bytes of the test
// content (content.h), one range per request as a 206 (with the file's etag
// when it has one), and records the range of every request; a script bends
// the answer to a range.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/download.h"

namespace corvane::testing {

struct ScriptedAnswer {
    uint16_t status = 206;
    uint64_t cut_after = UINT64_MAX;  // body bytes before the body ends short
    // Called before each piece of the body with the bytes sent so far.
    std::function<void(uint64_t sent)> before_piece = nullptr;
};

class ScriptedHost {
public:
    static constexpr size_t PIECE = 64 * 1024;

    explicit ScriptedHost(uint64_t total, std::optional<std::string> etag = std::nullopt)
        : total_(total), etag_(std::move(etag))
    {
    }

    uint64_t total() const { return total_; }

    // How the answer to a request whose range starts at `from` goes; asked
    // under the host's lock, one request at a time.
    void script(std::function<ScriptedAnswer(uint64_t from)> script) { script_ = std::move(script); }

    // The transport; its waits are recorded instead of waited.
    Transport transport();

    // The "range" header of every request, in order.
    std::vector<std::string> ranges() const;
    std::vector<std::chrono::milliseconds> waits() const;

private:
    Result<HttpResponse> answer(const HttpRequest& request);

    uint64_t total_;
    std::optional<std::string> etag_;
    std::function<ScriptedAnswer(uint64_t)> script_ = [](uint64_t) { return ScriptedAnswer{}; };
    mutable std::mutex lock_;
    std::vector<std::string> ranges_;                  // guarded by lock_
    std::vector<std::chrono::milliseconds> waits_;     // guarded by lock_
};

}  // namespace corvane::testing
