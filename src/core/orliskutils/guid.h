#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orlisk {

// A 128-bit globally unique identifier as 16 bytes in the order of its text form (RFC 4122
// section 4.1.2). A plain value: copy and compare it freely on any thread. The default
// value is the nil identifier.
class Guid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    Guid() = default;
    explicit Guid(const Bytes& bytes) : bytes_(bytes) {}

    const Bytes& bytes() const { return bytes_; }

    // 36 lower-case characters in groups 8-4-4-4-12, without braces.
    std::wstring ToString() const;

    friend bool operator==(const Guid&, const Guid&) = default;

private:
    Bytes bytes_{};
};

// Parses groups of 8-4-4-4-12 hexadecimal digits in either case; every "{" and "}" anywhere in
// the text is removed first. Throws std::runtime_error("Can't GuidFromString") for any other text.
Guid GuidFromString(std::wstring text);

}  // namespace orlisk
