/*
 * Computes a SHA-256 digest over a message that arrives in pieces. update completes a partly
 * filled block in pending_, hashes further whole blocks straight from the caller's memory and
 * keeps the remainder. hash_blocks advances state_ with either the portable rounds or the
 * processor's SHA instructions, as chosen at construction. hex_digest feeds the padding through
 * update too, which alters the state, so an object gives one digest.
 */
#include "base/sha256.h"

#include <algorithm>
#include <cstring>

#include "base/fault.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define CORVANE_SHA_INSTRUCTIONS 1
#endif

namespace corvane {
namespace {

constexpr uint32_t ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<uint32_t, 8> INITIAL_STATE = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Needs n from 1 to 31: with 0 the left shift would be by 32, which is undefined.
constexpr uint32_t rotate_right(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

uint32_t read_big_endian(const unsigned char* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void portable_rounds(std::array<uint32_t, 8>& state, const unsigned char* block)
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = read_big_endian(block + 4 * i);
    // Stretches the 16 message words to 64; word 16, for example, is made from words 0, 1, 9 and
    // 14.
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t s1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
        const uint32_t choice = (e & f) ^ (~e & g);
        const uint32_t t1 = h + s1 + choice + ROUND_CONSTANTS[i] + w[i];
        const uint32_t s0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = s0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old state, instead of replacing it, chains each block to those before it. The
    // sums wrap at 2^32, as the algorithm requires.
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

#ifdef CORVANE_SHA_INSTRUCTIONS
// The SHA extensions keep the eight state words in two registers, as
// {A, B, E, F} and {C, D, G, H} from the highest lane down; each
// sha256rnds2 runs two rounds with the W + K of the low two lanes, and
// sha256msg1/msg2 extend the message schedule four words at a time.
__attribute__((target("sha,sse4.1,ssse3"))) void sha_instruction_rounds(std::array<uint32_t, 8>& state,
                                                                        const unsigned char* blocks, size_t count)
{
    // Words in memory are big-endian: swap the bytes of each 32-bit lane.
    const __m128i big_endian = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // From the highest lane down, this register becomes C, D, A, B and the next one E, F, G, H, so
    // that one align and one blend can pair up the halves.
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
    const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);

    for (; count > 0; --count, blocks += 64) {
        // Kept for the addition after the rounds, the counterpart of the += lines in
        // portable_rounds.
        const __m128i abef_before = abef, cdgh_before = cdgh;
        __m128i w[4];  // w[i % 4] holds the words 4i to 4i + 3 of the schedule
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), big_endian);
#pragma GCC unroll 16
        // Sixteen groups of four rounds. w serves as a ring: in group 4, w[0] still holds words 0
        // to 3 and is overwritten with words 16 to 19.
        for (int i = 0; i < 16; ++i) {
            if (i >= 4) {
                // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], for t = 4i to 4i + 3.
                __m128i next = _mm_sha256msg1_epu32(w[i % 4], w[(i + 1) % 4]);
                // Picks W[t-7] from two neighbouring registers: for i = 4, words 9 to 12 out of 8
                // to 11 and 12 to 15.
                next = _mm_add_epi32(next, _mm_alignr_epi8(w[(i + 3) % 4], w[(i + 2) % 4], 4));
                // Words 18 and 19 need the new words 16 and 17; the instruction resolves that
                // dependency itself.
                w[i % 4] = _mm_sha256msg2_epu32(next, w[(i + 3) % 4]);
            }
            const __m128i wk = _mm_add_epi32(
                w[i % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&ROUND_CONSTANTS[4 * i])));
            // After two rounds the old A, B, E, F have become C, D, G, H. The result can therefore
            // go into cdgh as the new A, B, E, F, and the second call swaps the roles back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
            // The shuffle brings the upper two W + K sums into the low lanes, where the
            // instruction reads them.
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }

    // Undoes the lane order set up at the start, so that state again holds A to H in sequence, as
    // hex_digest reads it.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

}  // namespace

bool Sha256::sha_instructions_present()
{
#ifdef CORVANE_SHA_INSTRUCTIONS
    // The SHA extensions (leaf 7, EBX bit 29), and the SSSE3 and SSE4.1
    // shuffles and blends around them (leaf 1, ECX bits 9 and 19).
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the processor lacks the leaf, and the registers are then not
    // looked at.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & (1u << 9)) || !(ecx & (1u << 19)))
        return false;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & (1u << 29));
#else
    return false;
#endif
}

Sha256::Sha256() : Sha256(sha_instructions_present() ? Rounds::ShaInstructions : Rounds::Portable) {}

Sha256::Sha256(Rounds rounds) : rounds_(rounds), state_(INITIAL_STATE)
{
    // Without this check, a wrong choice would surface later as an illegal instruction in
    // hash_blocks.
    check_invariant(rounds == Rounds::Portable || sha_instructions_present(),
                    "SHA-256 asked to use SHA instructions this processor lacks");
}

// Reads count * 64 bytes at any alignment; a count of 0 leaves the state unchanged.
void Sha256::hash_blocks(const unsigned char* blocks, size_t count)
{
#ifdef CORVANE_SHA_INSTRUCTIONS
    if (rounds_ == Rounds::ShaInstructions) {
        sha_instruction_rounds(state_, blocks, count);
        return;
    }
#endif
    for (; count > 0; --count, blocks += 64)
        portable_rounds(state_, blocks);
}

void Sha256::update(std::string_view bytes)
{
    message_bytes_ += bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    // Tops up the block begun earlier: with 60 bytes pending and 10 arriving, 4 complete the block
    // and 6 go on to the code below.
    if (pending_size_ > 0) {
        const size_t take = std::min(left, pending_.size() - pending_size_);
        std::memcpy(pending_.data() + pending_size_, p, take);
        pending_size_ += take;
        p += take;
        left -= take;
        // Must return here: the code below would set pending_size_ to 0 and lose the bytes just
        // stored.
        if (pending_size_ < pending_.size())
            return;
        hash_blocks(pending_.data(), 1);
        pending_size_ = 0;
    }
    const size_t whole_blocks = left / pending_.size();
    hash_blocks(p, whole_blocks);
    p += whole_blocks * pending_.size();
    left -= whole_blocks * pending_.size();
    std::memcpy(pending_.data(), p, left);
    pending_size_ = left;
}

std::string Sha256::hex_digest()
{
    // Padding: one 1 bit, zeros up to 56 bytes in the last block, then the
    // message length in bits as a 64-bit big-endian number.
    const uint64_t bits = message_bytes_ * 8;
    // 72 bytes cover the longest case: with 56 pending, 64 bytes of marker and zeros plus 8 of
    // length.
    unsigned char tail[72] = {0x80};
    // Counts the 0x80 byte as well. With 3 bytes pending it is 53, and 3 + 53 + 8 fill one block.
    // With 60 pending the length no longer fits, so 60 + 60 + 8 fill two.
    const size_t zeros = (pending_size_ < 56 ? 56 : 120) - pending_size_;
    for (int i = 0; i < 8; ++i)
        tail[zeros + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    // Ends exactly on a block boundary, so nothing stays pending. The bit count had to be taken
    // earlier, since update adds the padding to message_bytes_.
    update(std::string_view(reinterpret_cast<const char*>(tail), zeros + 8));

    constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t word : state_)
        for (int shift = 28; shift >= 0; shift -= 4)
            hex += DIGITS[(word >> shift) & 0xF];
    return hex;
}

std::string sha256_hex(std::string_view bytes)
{
    Sha256 hash;
    hash.update(bytes);
    return hash.hex_digest();
}

}  // namespace corvane
