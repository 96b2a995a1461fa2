/*
 * Checks SHA-256 from the bare algorithm up to the decision about a downloaded installer. Fixed
 * digests are compared for each hashing variant the processor offers, first with whole messages
 * and then with the same message fed in pieces. The fixture then writes a patterned file into a
 * temporary folder and hands over an open handle, which the file hash and the checksum check read.
 * The handle's position matters between calls, because later readers continue on the same handle.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "platform/files.h"
#include "test_support.h"
#include "verify/installer_hash.h"

namespace corvane {
namespace {

// Bytes that are not all alike, so a misplaced block or word changes the digest.
std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    // 7 and 251 share no factor, so the values repeat only after 251 bytes: byte 35 is 245 and
    // byte 36 is 252 % 251 = 1. As 251 is not a multiple of 64, neighbouring 64-byte blocks
    // differ.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7) % 251);
    return bytes;
}

// Every way this processor can hash: the portable rounds, and the SHA
// instructions where it has them.
std::vector<Sha256::Rounds> rounds_here()
{
    // The second variant is listed only when the processor has the instructions, so the tests also
    // run on machines without them.
    if (Sha256::sha_instructions_present())
        return {Sha256::Rounds::Portable, Sha256::Rounds::ShaInstructions};
    return {Sha256::Rounds::Portable};
}

std::string digest_of(std::string_view message, Sha256::Rounds rounds)
{
    Sha256 hash(rounds);
    hash.update(message);
    return hash.hex_digest();
}

TEST(Sha256, KnownDigests)
{
    // Padding adds one marker byte and an 8-byte length. 55 + 9 = 64 fills one block exactly,
    // while 56 + 9 = 65 spills into a second; 119 and 120 repeat this edge one block later.
    const struct {
        std::string message;
        std::string digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Around the padding's edges: the length fits the last block (55),
        // just does not (56), and whole blocks (64, 120 = one and a bit).
        {pattern(55), "8af594de0e003fdee5c8bb088216c824349b4137070f559574f4a4bddd27b714"},
        {pattern(56), "db81bc2bfd43620591df192139062da77d4c376f1888ea3d2190bd07c8d901f9"},
        {pattern(63), "bd535b38bf0d0d1a09d370b7e34b2696cea3767801a45d5611a4aaa6954e8527"},
        {pattern(64), "292be91abe8c0909fe3d26575af5755eee74d23816dc68c3ba41765136967654"},
        {pattern(119), "d367ab298e74477421127b0b448667c37c006c636f5738f081c39388756e5fad"},
        {pattern(120), "be7beb9c82089eb08da8fe6eb30c13b9d56869014e228a8c3eb0fdfe832efab2"},
    };
    for (Sha256::Rounds rounds : rounds_here()) {
        for (const auto& c : cases)
            EXPECT_EQ(digest_of(c.message, rounds), c.digest)
                << "length " << c.message.size() << ", rounds " << static_cast<int>(rounds);
    }
}

TEST(Sha256, UsesTheShaInstructionsTheKernelReports)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    // Stops at the first line of processor flags. If there is none, or the file cannot be opened,
    // the line ends up empty and the instructions count as not reported.
    while (std::getline(cpuinfo, line) && !line.starts_with("flags"))
        continue;
    // The spaces around the name make it match as a whole word, and the one added to the line lets
    // a flag at its very end match too.
    const bool reported = (line + " ").find(" sha_ni ") != std::string::npos;
    EXPECT_EQ(Sha256::sha_instructions_present(), reported) << line;
}

TEST(Sha256, PiecesOfAnySizeGiveTheSameDigest)
{
    const std::string message = pattern(300000);
    const std::string whole = "b1cf7538cf80d01efe3e0b8e45dc930048a138c7b6f8c4aff08f478e4695e631";
    for (Sha256::Rounds rounds : rounds_here()) {
        // Sizes just under, at and over the 64-byte block exercise the carry of a partly filled
        // block between updates. The final piece may be short: with 65536 there are four full
        // pieces and one of 37856 bytes, since substr stops at the end of the message.
        for (size_t piece : {1, 3, 63, 64, 65, 1000, 65536}) {
            Sha256 hash(rounds);
            for (size_t at = 0; at < message.size(); at += piece)
                hash.update(std::string_view(message).substr(at, piece));
            EXPECT_EQ(hash.hex_digest(), whole) << "pieces of " << piece << ", rounds " << static_cast<int>(rounds);
        }
    }
}

class InstallerHash : public ::testing::Test {
protected:
    // A file of `size` pattern bytes in the test's temporary folder, opened for reading.
    platform::File written(size_t size)
    {
        const std::string path = temp_.path() + "/installer.exe";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is opened for reading.
        std::ofstream(path, std::ios::binary) << pattern(size);
        // The failure check below is an EXPECT because ASSERT macros return without a value, which
        // a function returning a file cannot do.
        Result<platform::File> file = platform::File::open_for_reading(Path(path));
        EXPECT_TRUE(file.ok()) << file.message();
        return std::move(file.value());
    }

    testing::ScopedTempDir temp_;
};

TEST_F(InstallerHash, HashesTheWholeFileAcrossReadPieces)
{
    // Larger than one read piece, and not a multiple of it.
    const size_t size = (3 << 20) + 17;
    platform::File file = written(size);
    // Moves the position off the start, so the digest below is right only if hashing goes back to
    // the first byte itself.
    ASSERT_TRUE(file.read(5).ok());  // wherever the position was
    const Result<std::string> digest = sha256_of_file(file);
    ASSERT_TRUE(digest.ok()) << digest.message();
    EXPECT_EQ(digest.value(), sha256_hex(pattern(size)));

    // The signature check reads the same handle next: it starts at the first byte.
    const Result<std::string> head = file.read(2);
    ASSERT_TRUE(head.ok()) << head.message();
    EXPECT_EQ(head.value(), pattern(size).substr(0, 2));
}

TEST_F(InstallerHash, MatchPassesAndMismatchFailsWithBothHashesLogged)
{
    const std::string actual = sha256_hex(pattern(5000));
    const std::string other = sha256_hex("another installer");
    {
        // The inner block ends this handle's lifetime before the same path is written again for
        // the mismatch case.
        platform::File file = written(5000);
        EXPECT_TRUE(check_installer_hash(file, actual).ok());
    }
    EXPECT_NE(temp_.read_log().find("sha256: matches the update server's (" + actual + ")"), std::string::npos)
        << temp_.read_log();

    platform::File file = written(5000);
    // The user's message leaves out both hashes, while the log line carries the expected and the
    // actual one.
    const Status checked = check_installer_hash(file, other);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.message(),
              "The downloaded installer did not pass verification: its checksum does not match the update "
              "server's. It was not run. Please try again later.");
    EXPECT_NE(temp_.read_log().find("sha256: rejected — expected " + other + ", got " + actual), std::string::npos)
        << temp_.read_log();
}

}  // namespace
}  // namespace corvane
