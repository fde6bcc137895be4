#include "mailinspectors.h"

namespace mailhost {

com::HRESULT MailInspectors::Advise(com::IOutlookInspectorsEvents* sink, std::uint32_t* cookie) {
    if (!sink || !cookie) return com::E_POINTER;
    for (const auto& [existing, listening] : sinks_) {
        if (listening.Get() == sink) return com::E_FAIL;
    }
    *cookie = nextCookie_++;
    sinks_.emplace(*cookie, com::ComPtr<com::IOutlookInspectorsEvents>(sink));
    return com::S_OK;
}

com::HRESULT MailInspectors::Unadvise(std::uint32_t cookie) {
    return sinks_.erase(cookie) ? com::S_OK : com::E_INVALIDARG;
}

com::ComPtr<MailInspector> MailInspectors::Open(com::ComPtr<com::IUnknown> item) {
    com::ComPtr<MailInspector> inspector(new MailInspector(std::move(item)));
    windows_.push_back(inspector);
    const auto listeners = sinks_;
    for (const auto& [cookie, sink] : listeners) sink->NewInspector(inspector.Get());
    return inspector;
}

bool MailInspectors::Close(int index) {
    if (index < 1 || index > static_cast<int>(windows_.size())) return false;
    const auto inspector = windows_[static_cast<std::size_t>(index - 1)];
    windows_.erase(windows_.begin() + (index - 1));
    inspector->Close();
    return true;
}

}  // namespace mailhost
