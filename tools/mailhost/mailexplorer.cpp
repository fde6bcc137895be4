#include "mailexplorer.h"

#include "platform/com/taskallocator.h"

namespace mailhost {

namespace {

constexpr int kExplorerClass = 34;

class Selection final : public com::ComObject<com::IOutlookSelection> {
public:
    explicit Selection(std::vector<com::ComPtr<com::IUnknown>> items) : items_(std::move(items)) {}
    com::HRESULT GetCount(int* count) override {
        if (!count) return com::E_POINTER;
        *count = static_cast<int>(items_.size());
        return com::S_OK;
    }
    com::HRESULT Item(int index, com::IUnknown** item) override {
        if (!item) return com::E_POINTER;
        *item = nullptr;
        if (index < 1 || index > static_cast<int>(items_.size())) return com::E_INVALIDARG;
        *item = items_[static_cast<std::size_t>(index - 1)].Get();
        (*item)->AddRef();
        return com::S_OK;
    }

private:
    std::vector<com::ComPtr<com::IUnknown>> items_;
};

}  // namespace

MailExplorer::MailExplorer(std::wstring folderName) : folderName_(std::move(folderName)) {}

com::HRESULT MailExplorer::GetClass(int* objectClass) {
    if (!objectClass) return com::E_POINTER;
    *objectClass = kExplorerClass;
    return com::S_OK;
}

com::HRESULT MailExplorer::GetCommandBars(com::ICommandBars** bars) {
    if (!bars) return com::E_POINTER;
    *bars = bars_.Get();
    (*bars)->AddRef();
    return com::S_OK;
}

com::HRESULT MailExplorer::GetCurrentFolderName(wchar_t** name) {
    if (!name) return com::E_POINTER;
    *name = com::AllocCoTaskMemString(folderName_);
    return *name ? com::S_OK : com::E_OUTOFMEMORY;
}

com::HRESULT MailExplorer::GetSelection(com::IOutlookSelection** selection) {
    if (!selection) return com::E_POINTER;
    *selection = new Selection(selection_);
    (*selection)->AddRef();
    return com::S_OK;
}

com::HRESULT MailExplorer::Advise(com::IOutlookExplorerEvents* sink, std::uint32_t* cookie) {
    if (!sink || !cookie) return com::E_POINTER;
    for (const auto& [existing, listening] : sinks_) {
        if (listening.Get() == sink) return com::E_FAIL;
    }
    *cookie = nextCookie_++;
    sinks_.emplace(*cookie, com::ComPtr<com::IOutlookExplorerEvents>(sink));
    return com::S_OK;
}

com::HRESULT MailExplorer::Unadvise(std::uint32_t cookie) {
    return sinks_.erase(cookie) ? com::S_OK : com::E_INVALIDARG;
}

void MailExplorer::Select(std::vector<com::ComPtr<com::IUnknown>> items) {
    selection_ = std::move(items);
    // A listener may stop listening while it hears the change.
    const auto listeners = sinks_;
    for (const auto& [cookie, sink] : listeners) sink->OnSelectionChange();
}

void MailExplorer::Close() {
    com::ComPtr<MailExplorer> self(this);
    const auto listeners = sinks_;
    for (const auto& [cookie, sink] : listeners) sink->OnClose();
}

}  // namespace mailhost
