#include "toolkit/transferdataobject.h"

#include <cstring>

#include "orliskutils/textconversion.h"

namespace gui {

namespace {

const char kFormatName[] = "gui::TransferDataFormat";

}  // namespace

TransferDataObject::TransferDataObject(const std::wstring& channelId)
    : channelId_(channelId), utf8_(orlisk::ToNarrowString(channelId)), format_(kFormatName) {
    SetFormat(format_);
}

TransferDataObject::TransferDataObject() : format_(kFormatName) { SetFormat(format_); }

wxDataFormat TransferDataObject::GetPreferredFormat(Direction) const { return format_; }

size_t TransferDataObject::GetFormatCount(Direction) const { return 1; }

void TransferDataObject::GetAllFormats(wxDataFormat* formats, Direction) const {
    formats[0] = format_;
}

size_t TransferDataObject::GetDataSize(const wxDataFormat&) const { return utf8_.size(); }

bool TransferDataObject::GetDataHere(const wxDataFormat&, void* buffer) const {
    std::memcpy(buffer, utf8_.data(), utf8_.size());
    return true;
}

bool TransferDataObject::SetData(const wxDataFormat& format, size_t length, const void* buffer) {
    if (format.GetId() != kFormatName || length > kMaxIdBytes) return false;
    utf8_.assign(static_cast<const char*>(buffer), length);
    channelId_ = orlisk::Utf8ToWideString(utf8_);
    return true;
}

size_t TransferDataObject::GetDataSize() const { return GetDataSize(format_); }

bool TransferDataObject::GetDataHere(void* buffer) const { return GetDataHere(format_, buffer); }

bool TransferDataObject::SetData(size_t length, const void* buffer) {
    return SetData(format_, length, buffer);
}

}  // namespace gui
