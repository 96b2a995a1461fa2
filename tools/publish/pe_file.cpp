/*
 * Parses a PE image held in a caller's byte view and answers two questions about it: its product
 * version and its signature. PeFile::read runs first and records the data directories and
 * sections; the const queries then work from those tables and the same bytes. The version path
 * goes from the resource directory through at_rva, down a three-level tree, and through at_rva
 * again to the version block. The signature path skips the sections, as its directory holds a file
 * offset. Numbers are read through read_le, which gives nullopt past the end, and returned views
 * point into the caller's bytes.
 */
#include "pe_file.h"

#include <algorithm>

namespace corvane::publish {
namespace {

// Little-endian numbers at an offset; nullopt past the end.
std::optional<uint32_t> read_le(std::string_view bytes, uint64_t offset, unsigned width)
{
    // The first test must come first: it keeps the unsigned subtraction from wrapping, and offset
    // + width is never formed, so a huge offset cannot overflow. With 10 bytes, a 4-byte read at
    // offset 8 finds 2 left and fails.
    if (offset > bytes.size() || bytes.size() - offset < width)
        return std::nullopt;
    uint32_t value = 0;
    // Each byte goes through unsigned char because plain char may be signed: 0x80 would otherwise
    // widen to 0xFFFFFF80 and set the higher bytes.
    for (unsigned i = 0; i < width; ++i)
        value |= uint32_t(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}
std::optional<uint32_t> u16_at(std::string_view bytes, uint64_t offset) { return read_le(bytes, offset, 2); }
std::optional<uint32_t> u32_at(std::string_view bytes, uint64_t offset) { return read_le(bytes, offset, 4); }

constexpr uint32_t PE32_MAGIC = 0x10B;
constexpr uint32_t PE32_PLUS_MAGIC = 0x20B;
constexpr size_t SECTION_HEADER_SIZE = 40;
constexpr size_t RESOURCE_DIRECTORY = 2;
constexpr size_t CERTIFICATE_DIRECTORY = 4;
constexpr uint32_t RT_VERSION = 16;
constexpr uint32_t HIGH_BIT = 0x80000000;

constexpr uint32_t WIN_CERT_REVISION_2_0 = 0x0200;
constexpr uint32_t WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002;

// VS_VERSIONINFO: wLength, wValueLength, wType, the key "VS_VERSION_INFO"
// in UTF-16 with its terminator, padding to 32 bits, then VS_FIXEDFILEINFO.
constexpr size_t VERSION_KEY_OFFSET = 6;
// The length is given because the key contains zero bytes; built from the pointer alone, the view
// would end after "V". 15 characters and the terminator, two bytes each, make 32.
constexpr std::string_view VERSION_KEY{"V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0\0", 32};
// The key ends at 6 + 32 = 38, and padding to a multiple of 4 gives 40.
constexpr size_t FIXED_INFO_OFFSET = 40;
constexpr size_t FIXED_INFO_SIZE = 52;
constexpr uint32_t FIXED_INFO_SIGNATURE = 0xFEEF04BD;

// The OffsetToData of an entry of the resource directory at `directory`
// (an offset into the resource data): the entry with the numeric id `id`,
// or the first entry when `id` is nullopt.
std::optional<uint32_t> resource_entry(std::string_view resources, uint32_t directory, std::optional<uint32_t> id)
{
    // The two counts sit at the end of the 16-byte directory header, and the 8-byte entries
    // follow, named ones first. Both counts are 16-bit, so their sum cannot overflow.
    const std::optional<uint32_t> named = u16_at(resources, uint64_t(directory) + 12);
    const std::optional<uint32_t> numbered = u16_at(resources, uint64_t(directory) + 14);
    if (!named || !numbered)
        return std::nullopt;
    for (uint32_t i = 0; i < *named + *numbered; ++i) {
        const uint64_t entry = uint64_t(directory) + 16 + 8 * uint64_t(i);
        const std::optional<uint32_t> name = u32_at(resources, entry);
        if (!name)
            return std::nullopt;
        // A name with its high bit set refers to a string, not an id, so it cannot match a numeric
        // id.
        if (!id || ((*name & HIGH_BIT) == 0 && *name == *id))
            return u32_at(resources, entry + 4);
    }
    return std::nullopt;
}

}  // namespace

Result<PeFile> PeFile::read(std::string_view bytes)
{
    if (!bytes.starts_with("MZ"))
        return Failure{"it does not start with MZ"};
    const std::optional<uint32_t> pe_offset = u32_at(bytes, 0x3C);
    // The u32_at call proves that four bytes exist at the offset before substr is called, which
    // throws when its start is past the end.
    if (!pe_offset || !u32_at(bytes, *pe_offset) || bytes.substr(*pe_offset, 4) != std::string_view("PE\0\0", 4))
        return Failure{"it has no PE header"};
    const uint64_t coff = uint64_t(*pe_offset) + 4;
    const std::optional<uint32_t> section_count = u16_at(bytes, coff + 2);
    const std::optional<uint32_t> optional_size = u16_at(bytes, coff + 16);
    const uint64_t optional_header = coff + 20;
    const std::optional<uint32_t> magic = u16_at(bytes, optional_header);
    if (!section_count || !optional_size || !magic)
        return Failure{"its headers end early"};
    if (*magic != PE32_MAGIC && *magic != PE32_PLUS_MAGIC)
        return Failure{"its optional header is neither PE32 nor PE32+"};

    PeFile file;
    file.bytes_ = bytes;
    // The count lies 16 bytes later in PE32+: five fields grow from 4 to 8 bytes (+20) and one
    // 4-byte field is dropped (-4).
    const uint64_t count_at = optional_header + (*magic == PE32_MAGIC ? 92 : 108);
    const std::optional<uint32_t> directory_count = u32_at(bytes, count_at);
    if (!directory_count)
        return Failure{"its headers end early"};
    // The count comes from the file, so it is capped at the format's 16 entries. directories_ can
    // still end up shorter, so its users check its size before indexing.
    for (uint32_t i = 0; i < std::min<uint32_t>(*directory_count, 16); ++i) {
        const uint64_t entry = count_at + 4 + 8 * uint64_t(i);
        // The directories belong to the optional header; one past it is not one.
        if (entry + 8 > optional_header + *optional_size)
            break;
        const std::optional<uint32_t> address = u32_at(bytes, entry);
        const std::optional<uint32_t> size = u32_at(bytes, entry + 4);
        if (!address || !size)
            return Failure{"its headers end early"};
        file.directories_.push_back({*address, *size});
    }
    // The table starts where the declared header size ends, not after the last directory read. For
    // a PE32 header of 224 bytes, directories start at 96 and 16 of them end exactly at 224.
    const uint64_t section_table = optional_header + *optional_size;
    // Raw ranges are stored as found, even when they reach past the file; at_rva clips them on
    // use.
    for (uint32_t i = 0; i < *section_count; ++i) {
        const uint64_t header = section_table + SECTION_HEADER_SIZE * i;
        const std::optional<uint32_t> address = u32_at(bytes, header + 12);
        const std::optional<uint32_t> raw_size = u32_at(bytes, header + 16);
        const std::optional<uint32_t> raw_offset = u32_at(bytes, header + 20);
        if (!address || !raw_size || !raw_offset)
            return Failure{"its section table ends early"};
        file.sections_.push_back({*address, *raw_size, *raw_offset});
    }
    return file;
}

std::optional<std::string_view> PeFile::at_rva(uint32_t rva, uint32_t size) const
{
    for (const Section& section : sections_) {
        // The first comparison keeps the subtraction from wrapping. The range tested is the raw
        // size, so addresses that exist only in memory, with no bytes in the file, do not match.
        // For a section at 0x3000 with raw offset 0x800, RVA 0x3010 maps to file offset 0x810.
        if (rva < section.virtual_address || rva - section.virtual_address >= section.raw_size)
            continue;
        const uint64_t into = rva - section.virtual_address;
        const uint64_t offset = uint64_t(section.raw_offset) + into;
        if (offset >= bytes_.size())
            return std::nullopt;
        // The result is cut at the end of the section's raw data and of the file, so it can be
        // shorter than `size`; callers must check the length they got.
        const uint64_t held = std::min<uint64_t>(section.raw_size - into, bytes_.size() - offset);
        return bytes_.substr(offset, std::min<uint64_t>(size, held));
    }
    return std::nullopt;
}

// The data of the first RT_VERSION resource, of its first name and language.
std::optional<std::string_view> PeFile::version_resource() const
{
    if (directories_.size() <= RESOURCE_DIRECTORY || directories_[RESOURCE_DIRECTORY].size == 0)
        return std::nullopt;
    const Directory& directory = directories_[RESOURCE_DIRECTORY];
    const std::optional<std::string_view> resources = at_rva(directory.address, directory.size);
    if (!resources)
        return std::nullopt;
    // Three levels: type, name, language; the first two lead to directories,
    // the last to a data entry (offsets relative to the resource data).
    uint32_t offset = 0;
    std::optional<uint32_t> wanted = RT_VERSION;
    // The type is matched by id; after that `wanted` is empty and the first entry is taken. The
    // fixed number of levels also means that offsets pointing back to an earlier directory cannot
    // cause an endless walk.
    for (int level = 0; level < 3; ++level) {
        const std::optional<uint32_t> entry = resource_entry(*resources, offset, wanted);
        // The high bit marks a subdirectory, so it must be set at levels 0 and 1 and clear at
        // level 2.
        if (!entry || ((*entry & HIGH_BIT) != 0) != (level < 2))
            return std::nullopt;
        offset = *entry & ~HIGH_BIT;
        wanted = std::nullopt;
    }
    const std::optional<uint32_t> data_rva = u32_at(*resources, offset);
    const std::optional<uint32_t> data_size = u32_at(*resources, uint64_t(offset) + 4);
    if (!data_rva || !data_size)
        return std::nullopt;
    // Unlike the offsets in the tree, the data entry holds an RVA, so it is looked up through the
    // sections again.
    return at_rva(*data_rva, *data_size);
}

std::optional<Version> PeFile::product_version() const
{
    const std::optional<std::string_view> info = version_resource();
    if (!info)
        return std::nullopt;
    // This is wValueLength, the size the block claims for its fixed information. In the test
    // below, the length check must precede substr, and a signature that cannot be read is nullopt,
    // which compares unequal and so is rejected.
    const std::optional<uint32_t> value_size = u16_at(*info, 2);
    // The resource's own sizes may claim more than its data holds: each read is bounded by the data.
    if (!value_size || *value_size < FIXED_INFO_SIZE || info->size() < VERSION_KEY_OFFSET + VERSION_KEY.size() ||
        info->substr(VERSION_KEY_OFFSET, VERSION_KEY.size()) != VERSION_KEY ||
        u32_at(*info, FIXED_INFO_OFFSET) != FIXED_INFO_SIGNATURE)
        return std::nullopt;
    // The product version is at 16 and 20; the file version, at 8 and 12, is a separate value.
    const std::optional<uint32_t> high = u32_at(*info, FIXED_INFO_OFFSET + 16);
    const std::optional<uint32_t> low = u32_at(*info, FIXED_INFO_OFFSET + 20);
    if (!high || !low)
        return std::nullopt;
    // Each word packs two parts, the more significant in the upper half: 0x00010002 and 0x00030004
    // give 1.2.3.4.
    return Version{{*high >> 16, *high & 0xFFFF, *low >> 16, *low & 0xFFFF}};
}

std::optional<std::string_view> PeFile::authenticode_signature() const
{
    if (directories_.size() <= CERTIFICATE_DIRECTORY)
        return std::nullopt;
    // The certificate table is not mapped: its address is a file offset.
    const Directory& table = directories_[CERTIFICATE_DIRECTORY];
    // The sum is made in 64 bits, since two 32-bit values could wrap and pass the check.
    if (table.size == 0 || uint64_t(table.address) + table.size > bytes_.size())
        return std::nullopt;
    const std::string_view certificates = bytes_.substr(table.address, table.size);
    const std::optional<uint32_t> length = u32_at(certificates, 0);
    // The entry's length includes its own 8-byte header, so a value below 8 would make the
    // subtraction at the end wrap. The revision and type are compared as optionals, so a missing
    // one fails too.
    if (!length || *length < 8 || *length > certificates.size() ||
        u16_at(certificates, 4) != WIN_CERT_REVISION_2_0 || u16_at(certificates, 6) != WIN_CERT_TYPE_PKCS_SIGNED_DATA)
        return std::nullopt;
    return certificates.substr(8, *length - 8);
}

}  // namespace corvane::publish
