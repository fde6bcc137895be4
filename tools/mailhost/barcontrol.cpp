#include "barcontrol.h"

#include <algorithm>

#include "barcontrols.h"

namespace mailhost {

namespace {

constexpr int kPopupType = 10;

com::HRESULT Read(const com::ComPtr<com::IPicture>& held, com::IPicture** out, bool deleted) {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (deleted) return com::E_FAIL;
    *out = held.Get();
    if (*out) (*out)->AddRef();
    return com::S_OK;
}

com::HRESULT Write(com::ComPtr<com::IPicture>& held, com::IPicture* picture, bool deleted) {
    if (deleted) return com::E_FAIL;
    held = com::ComPtr<com::IPicture>(picture);
    return com::S_OK;
}

}  // namespace

BarControl::BarControl(int type, bool temporary, std::weak_ptr<Siblings> siblings)
    : type_(type),
      temporary_(temporary),
      siblings_(std::move(siblings)),
      properties_{{L"Caption", L""},  {L"Tag", L""},      {L"Style", L"0"},
                  {L"Visible", L"1"}, {L"Enabled", L"1"}, {L"TooltipText", L""}},
      children_(type == kPopupType ? new BarControls : nullptr) {}

BarControl::~BarControl() = default;

com::HRESULT BarControl::QueryInterface(const com::GUID& iid, void** object) {
    if (type_ == kPopupType && iid == com::ICommandBarButton::kIid) {
        if (object) *object = nullptr;
        return com::E_NOINTERFACE;
    }
    return ComObject::QueryInterface(iid, object);
}

com::HRESULT BarControl::GetProperty(const wchar_t* name, wchar_t** value) {
    return properties_.Get(name, value, deleted_);
}

com::HRESULT BarControl::PutProperty(const wchar_t* name, const wchar_t* value) {
    return properties_.Put(name, value, deleted_);
}

com::HRESULT BarControl::GetControls(com::ICommandBarControls** controls) {
    if (!controls) return com::E_POINTER;
    *controls = nullptr;
    if (deleted_) return com::E_FAIL;
    if (!children_) return com::E_NOINTERFACE;
    *controls = children_.Get();
    (*controls)->AddRef();
    return com::S_OK;
}

com::HRESULT BarControl::Delete(bool) {
    if (deleted_) return com::E_FAIL;
    deleted_ = true;
    // The list may hold the last reference to this control.
    com::ComPtr<BarControl> self(this);
    if (const auto siblings = siblings_.lock()) {
        std::erase_if(*siblings, [this](const auto& entry) { return entry.Get() == this; });
    }
    return com::S_OK;
}

com::HRESULT BarControl::Advise(com::ICommandBarButtonEvents* sink, std::uint32_t* cookie) {
    if (!sink || !cookie) return com::E_POINTER;
    if (deleted_) return com::E_FAIL;
    for (const auto& [existing, listening] : sinks_) {
        if (listening.Get() == sink) return com::E_FAIL;
    }
    *cookie = nextCookie_++;
    sinks_.emplace(*cookie, com::ComPtr<com::ICommandBarButtonEvents>(sink));
    return com::S_OK;
}

com::HRESULT BarControl::Unadvise(std::uint32_t cookie) {
    return sinks_.erase(cookie) ? com::S_OK : com::E_INVALIDARG;
}

com::HRESULT BarControl::GetPicture(com::IPicture** picture) {
    return Read(picture_, picture, deleted_);
}

com::HRESULT BarControl::PutPicture(com::IPicture* picture) {
    return Write(picture_, picture, deleted_);
}

com::HRESULT BarControl::GetMask(com::IPicture** mask) { return Read(mask_, mask, deleted_); }

com::HRESULT BarControl::PutMask(com::IPicture* mask) { return Write(mask_, mask, deleted_); }

std::wstring BarControl::Property(const std::wstring& name) const {
    return properties_.Value(name);
}

std::vector<com::ComPtr<BarControl>> BarControl::Children() const {
    return children_ ? children_->Entries() : std::vector<com::ComPtr<BarControl>>();
}

com::HRESULT BarControl::Click() {
    if (deleted_ || children_) return com::E_FAIL;
    // A listener may delete the button or stop listening while it hears the click.
    com::ComPtr<BarControl> self(this);
    const auto listeners = sinks_;
    for (const auto& [cookie, sink] : listeners) {
        bool cancel = false;
        const com::HRESULT hr = sink->Click(this, &cancel);
        if (com::Failed(hr)) return hr;
    }
    return com::S_OK;
}

}  // namespace mailhost
