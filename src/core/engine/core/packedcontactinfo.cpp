#include "engine/core/packedcontactinfo.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include "orliskutils/packedreader.h"
#include "orliskutils/packedwriter.h"

namespace mdl {
namespace {

using orlisk::PackedReader;

// Each field present is a tag byte and its texts.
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

}  // namespace

PackedContactInfo::PackedContactInfo(const ContactInfo& record) {
    orlisk::PackedWriter out;
    for (std::uint8_t tag = 0; tag < kTexts.size(); ++tag) {
        const std::wstring& text = record.*kTexts[tag];
        if (text.empty()) continue;
        out.PutByte(tag);
        out.PutText(text);
    }
    for (std::uint8_t list = 0; list < kNumbers.size(); ++list) {
        for (const auto& [number, label] : record.*kNumbers[list]) {
            out.PutByte(kFirstNumber + list);
            out.PutText(number);
            out.PutText(label);
        }
    }
    for (const auto& [id, name, value] : record.fields) {
        out.PutByte(kCustomField);
        out.PutText(id);
        out.PutText(name);
        out.PutText(value);
    }
    if (!record.photoData.empty()) {
        out.PutByte(kPhotoData);
        out.PutBytes(record.photoData);
    }
    bytes_ = out.Take();
}

ContactInfo PackedContactInfo::Unpack() const {
    ContactInfo record;
    PackedReader in(bytes_);
    while (!in.AtEnd()) {
        const std::uint8_t tag = in.Byte();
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
    if (in.AtEnd() || in.Byte() != 0) return {};
    return in.Text();
}

}  // namespace mdl
