/*
 * Turns a contact into an 8-byte drag payload and back inside one process. The source's
 * constructor files a weak reference in a process-wide table under a random token, and GetDataHere
 * writes that token out. The target's SetData accepts the token only while it names a live
 * contact, and GetContact looks it up afresh at each call. The entry goes with the source object,
 * so the target has to fetch the contact while the source still exists.
 */
#include "chat/contactdataobject.h"

#include <cstring>
#include <random>
#include <unordered_map>

#include "engine/core/contact.h"

namespace gui {

namespace {

const char kFormatName[] = "gui::ContactDataFormat";

// The contacts of the drags under way, by token.
std::unordered_map<std::uint64_t, std::weak_ptr<mdl::Contact>>& Registry() {
    static std::unordered_map<std::uint64_t, std::weak_ptr<mdl::Contact>> registry;
    return registry;
}

std::uint64_t NewToken() {
    static std::mt19937_64 random{std::random_device{}()};
    // Zero stands for no token, so it starts the loop and is drawn again if the generator yields
    // it.
    std::uint64_t token = 0;
    while (token == 0 || Registry().contains(token)) token = random();
    return token;
}

}  // namespace

ContactDataObject::ContactDataObject(const std::shared_ptr<mdl::Contact>& contact)
    : format_(kFormatName) {
    SetFormat(format_);
    // A null contact leaves the token 0, which is no key of the table, so GetContact then returns
    // null.
    if (contact) {
        token_ = NewToken();
        Registry().emplace(token_, contact);
        registered_ = true;
    }
}

ContactDataObject::ContactDataObject() : format_(kFormatName) { SetFormat(format_); }

ContactDataObject::~ContactDataObject() {
    if (registered_) Registry().erase(token_);
}

std::shared_ptr<mdl::Contact> ContactDataObject::GetContact() const {
    const auto found = Registry().find(token_);
    return found == Registry().end() ? nullptr : found->second.lock();
}

wxDataFormat ContactDataObject::GetPreferredFormat(Direction) const { return format_; }

size_t ContactDataObject::GetFormatCount(Direction) const { return 1; }

void ContactDataObject::GetAllFormats(wxDataFormat* formats, Direction) const {
    formats[0] = format_;
}

size_t ContactDataObject::GetDataSize(const wxDataFormat&) const { return kTokenBytes; }

// Little-endian, whatever the host's order.
bool ContactDataObject::GetDataHere(const wxDataFormat&, void* buffer) const {
    auto* bytes = static_cast<unsigned char*>(buffer);
    // Token 0x0102 is written as the bytes 02 01 00 00 00 00 00 00.
    for (std::size_t i = 0; i < kTokenBytes; ++i) bytes[i] = (token_ >> (8 * i)) & 0xff;
    return true;
}

bool ContactDataObject::SetData(const wxDataFormat& format, size_t length, const void* buffer) {
    if (format.GetId() != kFormatName || length != kTokenBytes) return false;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::uint64_t token = 0;
    for (std::size_t i = 0; i < kTokenBytes; ++i) token |= std::uint64_t{bytes[i]} << (8 * i);
    const auto found = Registry().find(token);
    // An entry holds its contact weakly and can outlast it, so finding the token is not enough.
    if (token == 0 || found == Registry().end() || found->second.expired()) return false;
    if (registered_) Registry().erase(token_);
    // The accepted token's entry belongs to the source object; the destructor here must leave it
    // in place.
    registered_ = false;
    token_ = token;
    return true;
}

size_t ContactDataObject::GetDataSize() const { return GetDataSize(format_); }

bool ContactDataObject::GetDataHere(void* buffer) const { return GetDataHere(format_, buffer); }

bool ContactDataObject::SetData(size_t length, const void* buffer) {
    return SetData(format_, length, buffer);
}

}  // namespace gui
