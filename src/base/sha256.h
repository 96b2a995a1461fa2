// SHA-256 (FIPS 180-4), fed in pieces of any size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

class Sha256 {
public:
    Sha256();

    // Adds `bytes` to the message.
    void update(std::string_view bytes);

    // The digest of everything added so far, as 64 lower-case hexadecimal
    // digits. Ends the message: the object is not fed afterwards.
    std::string hex_digest();

private:
    void compress(const unsigned char* block);

    std::array<uint32_t, 8> state_;
    std::array<unsigned char, 64> pending_{};
    size_t pending_size_ = 0;
    uint64_t message_bytes_ = 0;
};

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace corvane
