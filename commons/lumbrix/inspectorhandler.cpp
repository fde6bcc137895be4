#include "lumbrix/inspectorhandler.h"

#include <utility>

#include "lumbrix/connect.h"
#include "lumbrix/contactrecord.h"
#include "platform/com/comerror.h"

namespace lumbrix {

namespace {

constexpr int kTopDocked = 1;

}  // namespace

InspectorHandler::InspectorHandler(Connect& connect, com::IOutlookInspector* inspector,
                                   com::IOutlookContactItem* contact, std::wstring barName,
                                   App& app)
    : connect_(connect),
      inspector_(inspector),
      contact_(contact),
      barName_(std::move(barName)),
      app_(app),
      commandBar_(app) {}

com::ComPtr<InspectorHandler> InspectorHandler::Create(Connect& connect,
                                                       com::IOutlookInspector* inspector,
                                                       com::IOutlookContactItem* contact,
                                                       const std::wstring& barName, App& app) {
    if (!inspector) throw com::_com_error(com::E_POINTER, com::IOutlookInspector::kIid);
    com::ComPtr<InspectorHandler> handler(
        new InspectorHandler(connect, inspector, contact, barName, app));
    try {
        handler->Init();
    } catch (...) {
        // An unlisted handler must not leave its bar or listeners behind.
        handler->Close();
        throw;
    }
    return handler;
}

void InspectorHandler::Init() {
    com::ICommandBars* rawBars = nullptr;
    com::ThrowIfFailed(inspector_->GetCommandBars(&rawBars), com::IOutlookInspector::kIid);
    const auto bars = com::ComPtr<com::ICommandBars>::Attach(rawBars);
    com::ICommandBar* rawBar = nullptr;
    com::ThrowIfFailed(
        bars->Add(app_.GetApplicationName().c_str(), kTopDocked, false, true, &rawBar),
        com::ICommandBars::kIid);
    const auto bar = com::ComPtr<com::ICommandBar>::Attach(rawBar);
    // Unlike a main window, an item window is complete when it is announced.
    commandBar_.Init(bar.Get(), barName_);
    barCreated_ = true;

    com::IUnknown* rawItem = nullptr;
    com::ThrowIfFailed(inspector_->GetCurrentItem(&rawItem), com::IOutlookInspector::kIid);
    const auto item = com::ComPtr<com::IUnknown>::Attach(rawItem);
    contact_.Reset();
    if (item) item.As(&contact_);

    com::ThrowIfFailed(inspector_->Advise(this, &inspectorCookie_), com::IOutlookInspector::kIid);
    listeningToWindow_ = true;
    if (contact_) {
        com::ThrowIfFailed(contact_.As(&contactEvents_), com::IOutlookItemSource::kIid);
        com::ThrowIfFailed(contactEvents_->Advise(this, &contactCookie_),
                           com::IOutlookItemSource::kIid);
        listeningToContact_ = true;
    }
    UpdateContact();
}

void InspectorHandler::UpdateContact() {
    if (!contact_) {
        commandBar_.SetContact(nullptr);
        return;
    }
    const ContactRecord record = ReadContactItem(contact_.Get());
    commandBar_.SetContact(&record);
}

com::HRESULT InspectorHandler::OnPropertyChange(const wchar_t*) {
    return com::HResultOf([&] {
        if (contact_) UpdateContact();
    });
}

com::HRESULT InspectorHandler::OnClose() {
    com::ComPtr<InspectorHandler> self(this);
    connect_.RemoveHandler(this);
    return com::S_OK;
}

void InspectorHandler::Close() {
    if (listeningToWindow_) {
        inspector_->Unadvise(inspectorCookie_);
        listeningToWindow_ = false;
    }
    if (listeningToContact_) {
        contactEvents_->Unadvise(contactCookie_);
        listeningToContact_ = false;
    }
    if (barCreated_) {
        barCreated_ = false;
        commandBar_.Destroy();
    }
}

}  // namespace lumbrix
