#include "engine/core/packedcontactinfo.h"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace mdl {
namespace {

// Each field present is a tag byte and its texts: a text is its length and its characters, each
// number seven bits a byte, low bits first, the high bit set on all but the last byte.
using TextMember = std::wstring ContactInfo::*;
using NumbersMember = std::vector<ContactInfo::PhoneEntry> ContactInfo::*;

constexpr std::array<TextMember, 22> kTexts = {
    &ContactInfo::fullName,   &ContactInfo::fileAs,       &ContactInfo::givenName,
    &ContactInfo::familyName, &ContactInfo::sipAddress,   &ContactInfo::preferredNumber,
    &ContactInfo::company,    &ContactInfo::id,           &ContactInfo::department,
    &ContactInfo::title,      &ContactInfo::street,       &ContactInfo::region,
    &ContactInfo::locality,   &ContactInfo::postalCode,   &ContactInfo::postOfficeBox,
    &ContactInfo::country,    &ContactInfo::email,        &ContactInfo::email2,
    &ContactInfo::email3,     &ContactInfo::photoAddress, &ContactInfo::photoType,
    &ContactInfo::lastText};
constexpr std::array<NumbersMember, 7> kNumbers = {
    &ContactInfo::workNumbers,    &ContactInfo::homeNumbers,    &ContactInfo::mobileNumbers,
    &ContactInfo::otherNumbers,   &ContactInfo::workFaxNumbers, &ContactInfo::homeFaxNumbers,
    &ContactInfo::otherFaxNumbers};
// Tags: the texts, then one list entry (number, label) per list, then the custom field (id,
// name, value) and the picture's bytes.
static_assert(kTexts[0] == &ContactInfo::fullName, "the name is read first");
constexpr std::uint8_t kFirstNumber = kTexts.size();
constexpr std::uint8_t kCustomField = kFirstNumber + kNumbers.size();
constexpr std::uint8_t kPhotoData = kCustomField + 1;

void PutCount(std::string& out, std::uint32_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void PutText(std::string& out, const std::wstring& text) {
    PutCount(out, static_cast<std::uint32_t>(text.size()));
    for (const wchar_t c : text) PutCount(out, static_cast<std::uint32_t>(c));
}

// Reads what the writer above put, from the start on.
class PackedReader {
public:
    explicit PackedReader(const std::string& bytes) : bytes_(bytes) {}

    bool AtEnd() const { return at_ == bytes_.size(); }
    std::uint8_t Tag() { return static_cast<std::uint8_t>(bytes_.at(at_++)); }

    std::uint32_t Count() {
        std::uint32_t value = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<std::uint8_t>(bytes_.at(at_++));
            value |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return value;
        }
    }

    std::wstring Text() {
        std::wstring text(Count(), L'\0');
        for (wchar_t& c : text) c = static_cast<wchar_t>(Count());
        return text;
    }

    std::string Bytes() {
        const std::uint32_t size = Count();
        std::string bytes = bytes_.substr(at_, size);
        at_ += size;
        return bytes;
    }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

}  // namespace

PackedContactInfo::PackedContactInfo(const ContactInfo& record) {
    for (std::uint8_t tag = 0; tag < kTexts.size(); ++tag) {
        const std::wstring& text = record.*kTexts[tag];
        if (text.empty()) continue;
        bytes_.push_back(static_cast<char>(tag));
        PutText(bytes_, text);
    }
    for (std::uint8_t list = 0; list < kNumbers.size(); ++list) {
        for (const auto& [number, label] : record.*kNumbers[list]) {
            bytes_.push_back(static_cast<char>(kFirstNumber + list));
            PutText(bytes_, number);
            PutText(bytes_, label);
        }
    }
    for (const auto& [id, name, value] : record.fields) {
        bytes_.push_back(static_cast<char>(kCustomField));
        PutText(bytes_, id);
        PutText(bytes_, name);
        PutText(bytes_, value);
    }
    if (!record.photoData.empty()) {
        bytes_.push_back(static_cast<char>(kPhotoData));
        PutCount(bytes_, static_cast<std::uint32_t>(record.photoData.size()));
        bytes_ += record.photoData;
    }
    bytes_.shrink_to_fit();
}

ContactInfo PackedContactInfo::Unpack() const {
    ContactInfo record;
    PackedReader in(bytes_);
    while (!in.AtEnd()) {
        const std::uint8_t tag = in.Tag();
        if (tag < kFirstNumber) {
            record.*kTexts[tag] = in.Text();
        } else if (tag < kCustomField) {
            auto number = in.Text();
            auto label = in.Text();
            (record.*kNumbers[tag - kFirstNumber]).push_back({std::move(number), std::move(label)});
        } else if (tag == kCustomField) {
            auto id = in.Text();
            auto name = in.Text();
            auto value = in.Text();
            record.fields.push_back({std::move(id), std::move(name), std::move(value)});
        } else if (tag == kPhotoData) {
            record.photoData = in.Bytes();
        } else {
            throw std::logic_error("PackedContactInfo::Unpack, unknown field tag");
        }
    }
    return record;
}

std::wstring PackedContactInfo::GetFullName() const {
    // Fields are packed in tag order: the name, when there is one, comes first.
    PackedReader in(bytes_);
    if (in.AtEnd() || in.Tag() != 0) return {};
    return in.Text();
}

}  // namespace mdl
