// What the release tools read from a Windows executable without Windows:
// its headers and sections, the product version of its version resource, and
// the Authenticode signature in its certificate table. Pure and portable; it
// reads only the bytes it is given and trusts none of their offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/version.h"

namespace corvane::publish {

class PeFile {
public:
    // The headers of a PE image (32- or 64-bit) held in `bytes`, which must
    // outlive the object; a failure says what is not a PE image about it.
    static Result<PeFile> read(std::string_view bytes);

    // The product version of the version resource's fixed information (its
    // four numeric parts), the one Windows reports for the file; nullopt
    // when the image has no version resource or it is malformed.
    std::optional<Version> product_version() const;

    // The PKCS#7 SignedData (DER) of the certificate table's first entry when
    // it is an Authenticode signature; nullopt for an unsigned image.
    std::optional<std::string_view> authenticode_signature() const;

private:
    struct Section {
        uint32_t virtual_address = 0;
        uint32_t raw_size = 0;
        uint32_t raw_offset = 0;
    };
    struct Directory {
        uint32_t address = 0;  // an RVA, but a file offset for the certificate table
        uint32_t size = 0;
    };

    // The bytes at `rva` that lie in one section's raw data, up to `size`
    // of them; nullopt when none do.
    std::optional<std::string_view> at_rva(uint32_t rva, uint32_t size) const;
    std::optional<std::string_view> version_resource() const;

    std::string_view bytes_;
    std::vector<Section> sections_;
    std::vector<Directory> directories_;
};

}  // namespace corvane::publish
