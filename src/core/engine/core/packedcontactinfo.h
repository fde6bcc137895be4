#pragma once

#include <string>

#include "engine/core/contactinfo.h"

namespace mdl {

// A contact record kept small: only the fields it has, one after another in one block of bytes
// (each text in a variable-length code of its characters, which takes any wchar_t value back as
// it came). Most records of a search's answers fill a handful of their thirty fields; the full
// record is unpacked when a caller asks for it. A value type.
class PackedContactInfo {
public:
    PackedContactInfo() = default;
    explicit PackedContactInfo(const ContactInfo& record);

    // Every field, list entry (in order, empty texts included) and picture byte as packed.
    ContactInfo Unpack() const;
    // Read without unpacking the rest.
    std::wstring GetFullName() const;

private:
    std::string bytes_;
};

}  // namespace mdl
