// SHA-256 (FIPS 180-4), fed in pieces of any size. Where the processor has
// the SHA instructions (x86-64 SHA extensions) the blocks go through them,
// several times faster than the portable rounds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

class Sha256 {
public:
    // How the blocks are hashed: both give the same digest.
    enum class Rounds { Portable, ShaInstructions };

    // True when this processor can run Rounds::ShaInstructions.
    static bool sha_instructions_present();

    // With the SHA instructions when present.
    Sha256();
    // With `rounds`; ShaInstructions only where sha_instructions_present().
    explicit Sha256(Rounds rounds);

    // Adds `bytes` to the message.
    void update(std::string_view bytes);

    // The digest of everything added so far, as 64 lower-case hexadecimal
    // digits. Ends the message: the object is not fed afterwards.
    std::string hex_digest();

private:
    void hash_blocks(const unsigned char* blocks, size_t count);

    Rounds rounds_;
    std::array<uint32_t, 8> state_;
    std::array<unsigned char, 64> pending_{};
    size_t pending_size_ = 0;
    uint64_t message_bytes_ = 0;
};

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace corvane
