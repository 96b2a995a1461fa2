/*
 * Builds small PE images in memory and checks what PeFile reads from them. TestImage holds the
 * fields as plain values and bytes() lays them out, so a case can change one field and leave the
 * rest of the image sound. The first test damages resources or certificates: read still succeeds
 * there, and the answer that depends on the damaged part becomes nullopt. The second damages the
 * headers, where read itself fails with a reason.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pe_file.h"

namespace corvane::publish {
namespace {

// A small PE image written field by field, with a version resource in its
// one section and a certificate table after it. Every field a case breaks
// has a name; the offsets follow the PE layout.
struct TestImage {
    bool plus = true;  // PE32+ or PE32
    uint32_t directory_count = 16;
    uint32_t resource_type = 16;  // RT_VERSION
    std::string key = "VS_VERSION_INFO";
    uint32_t fixed_signature = 0xFEEF04BD;
    uint32_t value_size = 52;
    uint32_t data_rva = SECTION_RVA + VERSION_AT;
    // The version block: 6 bytes of lengths and type, 30 for the 15 UTF-16 characters of the key,
    // 2 for its terminator and 2 of padding make 40, and the fixed information adds 52.
    uint32_t data_size = 92;
    uint32_t name_directory = 0x80000000 | 0x18;  // the type's subdirectory
    uint32_t certificate_type = 2;                // PKCS#7 SignedData
    // An 8-byte header and the 9 bytes of the word "signature"; 17 rounded up to a multiple of 8
    // gives the table's 24 bytes.
    uint32_t certificate_length = 8 + 9;
    uint32_t certificate_directory_size = 24;  // the table holds 24 bytes
    bool with_certificates = true;

    static constexpr uint32_t SECTION_RVA = 0x1000;
    static constexpr uint32_t SECTION_AT = 0x200;
    // Follows from the tree in front of it: three directories of 0x18 bytes, each a 16-byte header
    // and one 8-byte entry, and a 16-byte data entry make 0x58.
    static constexpr uint32_t VERSION_AT = 0x58;
    static constexpr uint32_t SECTION_SIZE = 0x100;

    std::string bytes() const
    {
        std::string image(SECTION_AT + SECTION_SIZE, '\0');
        const auto put = [&](size_t at, uint64_t value, int width) {
            for (int i = 0; i < width; ++i)
                image[at + i] = char((value >> (8 * i)) & 0xFF);
        };
        image[0] = 'M', image[1] = 'Z';
        put(0x3C, 64, 4);
        // The length is given because a string built from the literal alone would end at its first
        // zero byte.
        image.replace(64, 4, std::string("PE\0\0", 4));
        const size_t optional_header = 64 + 4 + 20;
        const size_t count_at = optional_header + (plus ? 108 : 92);
        // Room is kept for 16 directories whatever directory_count says, so the section header
        // stays in place when a case lowers the count. PE32+ gives 108 + 4 + 128 = 240.
        const uint16_t optional_size = uint16_t(count_at + 4 + 16 * 8 - optional_header);
        put(64 + 4 + 2, 1, 2);  // one section
        put(64 + 4 + 16, optional_size, 2);
        put(optional_header, plus ? 0x20B : 0x10B, 2);
        put(count_at, directory_count, 4);
        put(count_at + 4 + 8 * 2, SECTION_RVA, 4);  // the resources: the whole section
        put(count_at + 4 + 8 * 2 + 4, SECTION_SIZE, 4);
        const size_t section = optional_header + optional_size;
        image.replace(section, 5, ".rsrc");
        put(section + 8, SECTION_SIZE, 4);
        put(section + 12, SECTION_RVA, 4);
        put(section + 16, SECTION_SIZE, 4);
        // With the section's address this maps RVAs to file offsets: 0x1058 is found at 0x1058 -
        // 0x1000 + 0x200 = 0x258.
        put(section + 20, SECTION_AT, 4);

        // Type directory -> name directory -> language directory -> data entry.
        const size_t r = SECTION_AT;
        // The high bit of an entry's offset marks another directory; the language entry lacks it,
        // so 0x48 is a data entry. These offsets count from the start of the resources, while the
        // data entry holds an RVA.
        put(r + 14, 1, 2), put(r + 16, resource_type, 4), put(r + 20, name_directory, 4);
        put(r + 0x18 + 14, 1, 2), put(r + 0x18 + 16, 1, 4), put(r + 0x18 + 20, 0x80000000 | 0x30, 4);
        put(r + 0x30 + 14, 1, 2), put(r + 0x30 + 16, 0x409, 4), put(r + 0x30 + 20, 0x48, 4);
        put(r + 0x48, data_rva, 4), put(r + 0x48 + 4, data_size, 4);
        const size_t info = r + VERSION_AT;
        put(info, 92, 2), put(info + 2, value_size, 2);
        for (size_t i = 0; i < key.size(); ++i)
            put(info + 6 + 2 * i, uint8_t(key[i]), 2);
        put(info + 40, fixed_signature, 4);
        put(info + 48, 0x00050006, 4), put(info + 52, 0x00070008, 4);  // file version 5.6.7.8
        put(info + 56, 0x00010002, 4), put(info + 60, 0x00030004, 4);  // product version 1.2.3.4

        if (with_certificates) {
            const size_t table = image.size();
            image.append(24, '\0');
            // The certificate entry holds a file offset, not an RVA as the resource entry does,
            // since the table lies outside the section.
            put(count_at + 4 + 8 * 4, table, 4);
            put(count_at + 4 + 8 * 4 + 4, certificate_directory_size, 4);
            put(table, certificate_length, 4), put(table + 4, 0x0200, 2), put(table + 6, certificate_type, 2);
            image.replace(table + 8, 9, "signature");
        }
        return image;
    }
};

TEST(PeFile, ReadsTheProductVersionAndTheSignature)
{
    const std::optional<Version> VERSION = Version{{1, 2, 3, 4}};
    const std::optional<std::string> SIGNATURE = "signature";
    // Some values sit close to a limit. A directory count of 2 leaves out index 2, the resources,
    // and index 4, the certificates. A data size of 60 ends between the two halves of the product
    // version at 56 and 60. Data at 0x10F0 with 92 bytes runs beyond the section's end at 0x1100.
    const struct {
        const char* what;
        std::function<void(TestImage&)> change;
        std::optional<Version> version;
        std::optional<std::string> signature;
    } cases[] = {
        {"PE32+", [](TestImage&) {}, VERSION, SIGNATURE},
        {"PE32", [](TestImage& i) { i.plus = false; }, VERSION, SIGNATURE},
        {"no certificate table", [](TestImage& i) { i.with_certificates = false; }, VERSION, std::nullopt},
        {"a certificate that is not PKCS#7", [](TestImage& i) { i.certificate_type = 1; }, VERSION, std::nullopt},
        {"a certificate longer than its table", [](TestImage& i) { i.certificate_length = 25; }, VERSION,
         std::nullopt},
        {"a certificate table past the end", [](TestImage& i) { i.certificate_directory_size = 4096; }, VERSION,
         std::nullopt},
        {"only two directories: no resources, no certificates", [](TestImage& i) { i.directory_count = 2; },
         std::nullopt, std::nullopt},
        {"an icon, no version resource", [](TestImage& i) { i.resource_type = 3; }, std::nullopt, SIGNATURE},
        {"a version resource of another key", [](TestImage& i) { i.key = "VS_VERSION_INFX"; }, std::nullopt,
         SIGNATURE},
        {"no fixed information signature", [](TestImage& i) { i.fixed_signature = 0xFEEF04BE; }, std::nullopt,
         SIGNATURE},
        {"a value too small for the fixed information", [](TestImage& i) { i.value_size = 51; }, std::nullopt,
         SIGNATURE},
        {"resource data outside every section", [](TestImage& i) { i.data_rva = 0x9000; }, std::nullopt, SIGNATURE},
        {"resource data cut before the product version", [](TestImage& i) { i.data_size = 60; }, std::nullopt,
         SIGNATURE},
        {"resource data cut before the key", [](TestImage& i) { i.data_size = 4; }, std::nullopt, SIGNATURE},
        {"resource data running past the section", [](TestImage& i) { i.data_rva = 0x1000 + 0xF0; }, std::nullopt,
         SIGNATURE},
        {"a subdirectory offset past the resources", [](TestImage& i) { i.name_directory = 0x80FFFFFF; },
         std::nullopt, SIGNATURE},
        {"a data entry where a subdirectory belongs", [](TestImage& i) { i.name_directory = 0x18; }, std::nullopt,
         SIGNATURE},
    };
    for (const auto& c : cases) {
        TestImage test_image;
        c.change(test_image);
        const std::string bytes = test_image.bytes();
        const Result<PeFile> image = PeFile::read(bytes);
        ASSERT_TRUE(image.ok()) << c.what << ": " << image.message();
        const std::optional<Version> version = image.value().product_version();
        EXPECT_EQ(version.has_value(), c.version.has_value()) << c.what;
        if (version && c.version) {
            EXPECT_EQ(version->parts, c.version->parts) << c.what;
        }
        EXPECT_EQ(image.value().authenticode_signature(), c.signature) << c.what;
    }
}

TEST(PeFile, RefusesWhatIsNotAPeImage)
{
    const std::string good = TestImage{}.bytes();
    // A view built from a literal ends at its first zero byte, so the offset case replaces two
    // bytes and keeps the upper two, which are zero already: 0xFFFF, far beyond the image's 792
    // bytes.
    const auto with = [&](size_t at, std::string_view bytes) {
        std::string changed = good;
        changed.replace(at, bytes.size(), bytes);
        return changed;
    };
    // The cuts follow the layout. The COFF header covers bytes 68 to 87, so 80 ends inside it; the
    // section header starts at 88 + 240 = 328, so 0x150 = 336 leaves 8 of its 40 bytes.
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "it does not start with MZ"},
        {"ZM", with(0, "ZM"), "it does not start with MZ"},
        {"only the DOS header's start", good.substr(0, 0x3C), "it has no PE header"},
        {"a PE header offset past the end", with(0x3C, "\xff\xff\x00\x00"), "it has no PE header"},
        {"no PE signature", with(64, "NE"), "it has no PE header"},
        {"cut inside the COFF header", good.substr(0, 80), "its headers end early"},
        {"an optional header of another kind", with(88, "\x07\x01"), "its optional header is neither PE32 nor PE32+"},
        {"cut inside the section table", good.substr(0, 0x150), "its section table ends early"},
    };
    for (const auto& c : cases) {
        const Result<PeFile> image = PeFile::read(c.bytes);
        ASSERT_FALSE(image.ok()) << c.what;
        EXPECT_EQ(image.message(), c.reason) << c.what;
    }
}

}  // namespace
}  // namespace corvane::publish
