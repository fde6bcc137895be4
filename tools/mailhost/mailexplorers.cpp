#include "mailexplorers.h"

namespace mailhost {

com::HRESULT MailExplorers::GetCount(int* count) {
    if (!count) return com::E_POINTER;
    *count = static_cast<int>(windows_.size());
    return com::S_OK;
}

com::HRESULT MailExplorers::Item(int index, com::IOutlookExplorer** explorer) {
    if (!explorer) return com::E_POINTER;
    *explorer = nullptr;
    if (index < 1 || index > static_cast<int>(windows_.size())) return com::E_INVALIDARG;
    *explorer = windows_[static_cast<std::size_t>(index - 1)].Get();
    (*explorer)->AddRef();
    return com::S_OK;
}

com::HRESULT MailExplorers::Advise(com::IOutlookExplorersEvents* sink, std::uint32_t* cookie) {
    if (!sink || !cookie) return com::E_POINTER;
    for (const auto& [existing, listening] : sinks_) {
        if (listening.Get() == sink) return com::E_FAIL;
    }
    *cookie = nextCookie_++;
    sinks_.emplace(*cookie, com::ComPtr<com::IOutlookExplorersEvents>(sink));
    return com::S_OK;
}

com::HRESULT MailExplorers::Unadvise(std::uint32_t cookie) {
    return sinks_.erase(cookie) ? com::S_OK : com::E_INVALIDARG;
}

com::ComPtr<MailExplorer> MailExplorers::Open(const std::wstring& folderName) {
    com::ComPtr<MailExplorer> explorer(new MailExplorer(folderName));
    windows_.push_back(explorer);
    const auto listeners = sinks_;
    for (const auto& [cookie, sink] : listeners) sink->NewExplorer(explorer.Get());
    return explorer;
}

bool MailExplorers::Close(int index) {
    if (index < 1 || index > static_cast<int>(windows_.size())) return false;
    const auto explorer = windows_[static_cast<std::size_t>(index - 1)];
    windows_.erase(windows_.begin() + (index - 1));
    explorer->Close();
    return true;
}

}  // namespace mailhost
