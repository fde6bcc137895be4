#include "mailcontactitem.h"

#include "platform/com/taskallocator.h"

namespace mailhost {

namespace {

// What the store answers for an item deleted after it was handed out.
constexpr com::HRESULT kNotFound = static_cast<com::HRESULT>(0x8004010F);

}  // namespace

MailContactItem::MailContactItem(MailItem item,
                                 std::shared_ptr<const std::set<std::wstring>> deleted)
    : item_(std::move(item)), deleted_(std::move(deleted)) {}

std::wstring MailContactItem::Value(const std::wstring& name) const {
    const auto found = item_.properties.find(name);
    return found == item_.properties.end() ? std::wstring() : found->second;
}

com::HRESULT MailContactItem::GetProperty(const wchar_t* name, wchar_t** value) {
    if (!name || !value) return com::E_POINTER;
    *value = nullptr;
    if (deleted_->count(Value(L"EntryID"))) return kNotFound;
    const std::wstring text = Value(name);
    if (text.empty()) return com::S_OK;
    *value = com::AllocCoTaskMemString(text);
    return *value ? com::S_OK : com::E_OUTOFMEMORY;
}

com::HRESULT MailContactItem::Advise(com::IOutlookItemEvents* sink, std::uint32_t* cookie) {
    if (!sink || !cookie) return com::E_POINTER;
    for (const auto& [existing, listening] : sinks_) {
        if (listening.Get() == sink) return com::E_FAIL;
    }
    *cookie = nextCookie_++;
    sinks_.emplace(*cookie, com::ComPtr<com::IOutlookItemEvents>(sink));
    return com::S_OK;
}

com::HRESULT MailContactItem::Unadvise(std::uint32_t cookie) {
    return sinks_.erase(cookie) ? com::S_OK : com::E_INVALIDARG;
}

void MailContactItem::SetProperty(const std::wstring& name, const std::wstring& value) {
    item_.properties[name] = value;
    const auto listeners = sinks_;
    for (const auto& [cookie, sink] : listeners) sink->OnPropertyChange(name.c_str());
}

}  // namespace mailhost
