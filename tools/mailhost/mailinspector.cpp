#include "mailinspector.h"

namespace mailhost {

MailInspector::MailInspector(com::ComPtr<com::IUnknown> item) : item_(std::move(item)) {}

com::HRESULT MailInspector::GetCommandBars(com::ICommandBars** bars) {
    if (!bars) return com::E_POINTER;
    *bars = bars_.Get();
    (*bars)->AddRef();
    return com::S_OK;
}

com::HRESULT MailInspector::GetCurrentItem(com::IUnknown** item) {
    if (!item) return com::E_POINTER;
    *item = item_.Get();
    if (*item) (*item)->AddRef();
    return com::S_OK;
}

com::HRESULT MailInspector::Advise(com::IOutlookInspectorEvents* sink, std::uint32_t* cookie) {
    if (!sink || !cookie) return com::E_POINTER;
    for (const auto& [existing, listening] : sinks_) {
        if (listening.Get() == sink) return com::E_FAIL;
    }
    *cookie = nextCookie_++;
    sinks_.emplace(*cookie, com::ComPtr<com::IOutlookInspectorEvents>(sink));
    return com::S_OK;
}

com::HRESULT MailInspector::Unadvise(std::uint32_t cookie) {
    return sinks_.erase(cookie) ? com::S_OK : com::E_INVALIDARG;
}

void MailInspector::Close() {
    com::ComPtr<MailInspector> self(this);
    const auto listeners = sinks_;
    for (const auto& [cookie, sink] : listeners) sink->OnClose();
}

}  // namespace mailhost
