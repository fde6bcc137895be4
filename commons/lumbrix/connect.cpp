#include "lumbrix/connect.h"

#include <algorithm>

#include "lumbrix/explorerhandler.h"
#include "lumbrix/inspectorhandler.h"

#include "platform/com/comerror.h"

namespace lumbrix {

namespace {

constexpr int kExplorerClass = 34;
constexpr const wchar_t* kInspectorBar = L"inspector";

}  // namespace

Connect::Connect(App& app) : app_(app), lookup_(new OutlookLookup) {}

Connect::~Connect() {
    if (application_) OnDisconnection(0);
}

com::HRESULT Connect::OnConnection(com::IUnknown* application, int connectMode, com::IUnknown*) {
    return com::HResultOf([&] {
        application_.Reset();
        if (application) com::ComPtr<com::IUnknown>(application).As(&application_);
        lookup_->SetApplication(application_.Get());
        lookup_->Register(app_.GetObjectTable());
        if (explorers_ || inspectors_)
            throw com::_com_error(com::E_FAIL, com::IOutlookExplorers::kIid);
        if (!application_) throw com::_com_error(com::E_POINTER, com::IOutlookApplication::kIid);
        com::IOutlookExplorers* rawExplorers = nullptr;
        com::ThrowIfFailed(application_->GetExplorers(&rawExplorers),
                           com::IOutlookApplication::kIid);
        auto explorers = com::ComPtr<com::IOutlookExplorers>::Attach(rawExplorers);
        com::ThrowIfFailed(explorers->Advise(this, &explorersCookie_),
                           com::IOutlookExplorers::kIid);
        explorers_ = std::move(explorers);
        com::IOutlookInspectors* rawInspectors = nullptr;
        com::ThrowIfFailed(application_->GetInspectors(&rawInspectors),
                           com::IOutlookApplication::kIid);
        auto inspectors = com::ComPtr<com::IOutlookInspectors>::Attach(rawInspectors);
        com::ThrowIfFailed(inspectors->Advise(static_cast<com::IOutlookInspectorsEvents*>(this),
                                              &inspectorsCookie_),
                           com::IOutlookInspectors::kIid);
        inspectors_ = std::move(inspectors);
        // At the mail client's start its windows come after start-up completes.
        if (connectMode != kConnectAtStartup) CreateExplorerHandlers();
    });
}

com::HRESULT Connect::OnDisconnection(int) {
    return com::HResultOf([&] {
        if (inspectors_) {
            const auto inspectors = std::move(inspectors_);
            com::ThrowIfFailed(inspectors->Unadvise(inspectorsCookie_),
                               com::IOutlookInspectors::kIid);
        }
        if (explorers_) {
            const auto explorers = std::move(explorers_);
            com::ThrowIfFailed(explorers->Unadvise(explorersCookie_), com::IOutlookExplorers::kIid);
        }
        lookup_->Unregister();
        // A handler's Close may reach back for the list.
        const auto handlers = std::move(handlers_);
        handlers_.clear();
        for (IHandlerBase* handler : handlers) {
            handler->Close();
            handler->Release();
        }
        const auto application = std::move(application_);
    });
}

com::HRESULT Connect::OnStartupComplete() {
    return com::HResultOf([&] { CreateExplorerHandlers(); });
}

com::HRESULT Connect::NewExplorer(com::IOutlookExplorer* explorer) {
    return com::HResultOf([&] { AddExplorerHandler(explorer); });
}

com::HRESULT Connect::NewInspector(com::IOutlookInspector* inspector) {
    return com::HResultOf([&] {
        if (!inspector) throw com::_com_error(com::E_POINTER, com::IOutlookInspector::kIid);
        com::IUnknown* rawItem = nullptr;
        com::ThrowIfFailed(inspector->GetCurrentItem(&rawItem), com::IOutlookInspector::kIid);
        const auto item = com::ComPtr<com::IUnknown>::Attach(rawItem);
        com::ComPtr<com::IOutlookContactItem> contact;
        if (!item || com::Failed(item.As(&contact))) return;
        const auto handler =
            InspectorHandler::Create(*this, inspector, contact.Get(), kInspectorBar, app_);
        IHandlerBase* listed = handler.Get();
        listed->AddRef();
        handlers_.push_back(listed);
    });
}

void Connect::CreateExplorerHandlers() {
    if (!explorers_) return;
    int count = 0;
    com::ThrowIfFailed(explorers_->GetCount(&count), com::IOutlookExplorers::kIid);
    for (int index = 1; index <= count; ++index) {
        com::IOutlookExplorer* rawExplorer = nullptr;
        com::ThrowIfFailed(explorers_->Item(index, &rawExplorer), com::IOutlookExplorers::kIid);
        const auto explorer = com::ComPtr<com::IOutlookExplorer>::Attach(rawExplorer);
        int objectClass = 0;
        com::ThrowIfFailed(explorer->GetClass(&objectClass), com::IOutlookExplorer::kIid);
        if (objectClass == kExplorerClass) AddExplorerHandler(explorer.Get());
    }
}

void Connect::AddExplorerHandler(com::IOutlookExplorer* explorer) {
    const auto handler = ExplorerHandler::Create(*this, explorer, app_);
    IHandlerBase* listed = handler.Get();
    listed->AddRef();
    handlers_.push_back(listed);
}

void Connect::RemoveHandler(IHandlerBase* handler) {
    const auto found = std::find(handlers_.begin(), handlers_.end(), handler);
    if (found == handlers_.end()) return;
    handlers_.erase(found);
    handler->Close();
    handler->Release();
}

}  // namespace lumbrix
