#include "lumbrix/explorerhandler.h"

#include <exception>
#include <utility>

#include "lumbrix/connect.h"
#include "lumbrix/contactrecord.h"
#include "platform/com/comerror.h"
#include "platform/com/ioutlookcontactitem.h"
#include "platform/com/taskallocator.h"

namespace lumbrix {

namespace {

constexpr guint kCreateDelayMs = 10;
constexpr int kTopDocked = 1;
constexpr const wchar_t* kOutbox = L"Outbox";

}  // namespace

ExplorerHandler::ExplorerHandler(Connect& connect, com::IOutlookExplorer* explorer, App& app)
    : connect_(connect), explorer_(explorer), app_(app), commandBar_(app) {}

ExplorerHandler::~ExplorerHandler() { StopTimer(); }

com::ComPtr<ExplorerHandler> ExplorerHandler::Create(Connect& connect,
                                                     com::IOutlookExplorer* explorer, App& app) {
    if (!explorer) throw com::_com_error(com::E_POINTER, com::IOutlookExplorer::kIid);
    com::ComPtr<ExplorerHandler> handler(new ExplorerHandler(connect, explorer, app));
    // The window's bar comes on a later turn: the mail client builds the window first.
    handler->timer_ = g_timeout_add(kCreateDelayMs, &ExplorerHandler::OnCreateTimer, handler.Get());
    com::ThrowIfFailed(explorer->Advise(handler.Get(), &handler->cookie_),
                       com::IOutlookExplorer::kIid);
    handler->listening_ = true;
    return handler;
}

gboolean ExplorerHandler::OnCreateTimer(gpointer self) {
    auto* handler = static_cast<ExplorerHandler*>(self);
    handler->timer_ = 0;
    try {
        handler->CreateCommandBar();
    } catch (const std::exception&) {
        // The window stays without the add-in's bar.
    }
    return G_SOURCE_REMOVE;
}

void ExplorerHandler::CreateCommandBar() {
    com::ICommandBars* rawBars = nullptr;
    com::ThrowIfFailed(explorer_->GetCommandBars(&rawBars), com::IOutlookExplorer::kIid);
    const auto bars = com::ComPtr<com::ICommandBars>::Attach(rawBars);
    com::ICommandBar* rawBar = nullptr;
    com::ThrowIfFailed(
        bars->Add(app_.GetApplicationName().c_str(), kTopDocked, false, true, &rawBar),
        com::ICommandBars::kIid);
    const auto bar = com::ComPtr<com::ICommandBar>::Attach(rawBar);
    commandBar_.Init(bar.Get(), L"explorer");
    barCreated_ = true;
}

void ExplorerHandler::StopTimer() {
    if (timer_) g_source_remove(std::exchange(timer_, 0));
}

com::HRESULT ExplorerHandler::OnSelectionChange() {
    return com::HResultOf([&] {
        // Before its bar exists the window has nothing to show a contact in.
        if (!barCreated_) return;
        wchar_t* rawName = nullptr;
        com::ThrowIfFailed(explorer_->GetCurrentFolderName(&rawName), com::IOutlookExplorer::kIid);
        const std::wstring folder = rawName ? rawName : L"";
        com::CoTaskMemFree(rawName);
        if (folder == kOutbox) {
            commandBar_.SetContact(nullptr);
            return;
        }
        com::IOutlookSelection* rawSelection = nullptr;
        const com::HRESULT read = explorer_->GetSelection(&rawSelection);
        const auto selection = com::Failed(read)
                                   ? com::ComPtr<com::IOutlookSelection>()
                                   : com::ComPtr<com::IOutlookSelection>::Attach(rawSelection);
        int count = 0;
        if (selection && com::Succeeded(selection->GetCount(&count)) && count > 0) {
            com::IUnknown* rawItem = nullptr;
            com::ThrowIfFailed(selection->Item(count, &rawItem), com::IOutlookSelection::kIid);
            const auto item = com::ComPtr<com::IUnknown>::Attach(rawItem);
            com::ComPtr<com::IOutlookContactItem> contact;
            if (com::Succeeded(item.As(&contact))) {
                const ContactRecord record = ReadContactItem(contact.Get());
                commandBar_.SetContact(&record);
                return;
            }
        }
        commandBar_.SetContact(nullptr);
    });
}

com::HRESULT ExplorerHandler::OnClose() {
    com::ComPtr<ExplorerHandler> self(this);
    connect_.RemoveHandler(this);
    return com::S_OK;
}

void ExplorerHandler::Close() {
    if (listening_) {
        explorer_->Unadvise(cookie_);
        listening_ = false;
    }
    if (barCreated_) {
        barCreated_ = false;
        commandBar_.Destroy();
    }
    StopTimer();
}

}  // namespace lumbrix
