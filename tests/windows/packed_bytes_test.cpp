// The build packs the bitmaps in LZNT1 with its own packer (tools/lznt1.h);
// the program unpacks them with Windows' decoder. These cases hold the two
// to the same form (the bitmaps themselves: built_in_bitmaps_test.cpp).
#include <gtest/gtest.h>

#include <random>

#include "lznt1.h"
#include "platform/decompress.h"

namespace corvane::testing {
namespace {

std::vector<unsigned char> repeated(size_t size, unsigned char value)
{
    return std::vector<unsigned char>(size, value);
}

std::vector<unsigned char> random_bytes(size_t size)
{
    std::mt19937 generator(7);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(generator());
    return bytes;
}

// Runs, literals and repeats far apart: references of every split.
std::vector<unsigned char> mixed(size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i / 700) % 3 == 0 ? 0 : (i * 31 + i / 4096) % 251);
    return bytes;
}

TEST(PackedBytes, WindowsUnpacksWhatTheBuildPacks)
{
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"one byte", {42}},
        {"three bytes", {1, 1, 1}},
        {"a run of one chunk", repeated(4096, 0)},
        {"a run one past a chunk", repeated(4097, 0xFF)},
        {"a run of many chunks", repeated(50000, 7)},
        {"random bytes, stored as they are", random_bytes(10000)},
        {"mixed", mixed(70000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> packed = lznt1::pack(c.bytes);
        const Result<std::vector<unsigned char>> unpacked = platform::decompress({packed, c.bytes.size()});
        ASSERT_TRUE(unpacked.ok()) << unpacked.message();
        EXPECT_TRUE(unpacked.value() == c.bytes);
    }
    EXPECT_LT(lznt1::pack(repeated(50000, 7)).size(), 200u) << "runs are packed";
    EXPECT_LE(lznt1::pack(random_bytes(10000)).size(), 10000u + 2 * 3) << "random chunks are stored";
}

TEST(PackedBytes, DamagedOrMisSizedBytesFail)
{
    const std::vector<unsigned char> bytes = mixed(9000);
    const std::vector<unsigned char> packed = lznt1::pack(bytes);
    // One packed chunk of a flag byte and a reference to the byte before its first.
    const std::vector<unsigned char> reaches_back = {0x02, 0xB0, 0x01, 0x00, 0x00};
    const std::vector<unsigned char> cut(packed.begin(), packed.begin() + 100);
    const struct {
        const char* name;
        platform::PackedBytes bytes;
    } cases[] = {
        {"a reference before the first byte", {reaches_back, 3}},
        {"cut short", {cut, bytes.size()}},
        {"claims more bytes", {packed, bytes.size() + 1}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(platform::decompress(c.bytes).ok()) << c.name;
}

}  // namespace
}  // namespace corvane::testing
