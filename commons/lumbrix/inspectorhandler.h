#pragma once

#include <cstdint>
#include <string>

#include "lumbrix/app.h"
#include "lumbrix/commandbar.h"
#include "lumbrix/ihandlerbase.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/ioutlookcontactitem.h"
#include "platform/com/ioutlookinspector.h"
#include "platform/com/ioutlookitemevents.h"
#include "platform/com/ioutlookitemsource.h"

namespace lumbrix {

class Connect;

// The add-in in a window of the mail client that shows one contact: its bar, made with the
// handler, shows that contact and follows its edits. Lives on the mail client's loop.
class InspectorHandler final
    : public com::ComObject<com::IOutlookInspectorEvents, com::IOutlookItemEvents>,
      public IHandlerBase {
public:
    // A handler with one reference for the caller, its bar already showing the contact. Raises
    // com::_com_error when the window refuses its bar or its listeners.
    static com::ComPtr<InspectorHandler> Create(Connect& connect, com::IOutlookInspector* inspector,
                                                com::IOutlookContactItem* contact,
                                                const std::wstring& barName, App& app);

    // The window goes: the connection lets go of its handler.
    com::HRESULT OnClose() override;
    // Any edit of the contact refreshes the bar's numbers.
    com::HRESULT OnPropertyChange(const wchar_t* name) override;
    void Close() override;
    std::uint32_t AddRef() override { return ComObject::AddRef(); }
    std::uint32_t Release() override { return ComObject::Release(); }

private:
    InspectorHandler(Connect& connect, com::IOutlookInspector* inspector,
                     com::IOutlookContactItem* contact, std::wstring barName, App& app);
    void Init();
    void UpdateContact();

    Connect& connect_;
    com::ComPtr<com::IOutlookInspector> inspector_;
    com::ComPtr<com::IOutlookContactItem> contact_;
    com::ComPtr<com::IOutlookItemSource> contactEvents_;
    std::wstring barName_;
    App& app_;
    CommandBar commandBar_;
    std::uint32_t inspectorCookie_ = 0;
    std::uint32_t contactCookie_ = 0;
    bool listeningToWindow_ = false;
    bool listeningToContact_ = false;
    bool barCreated_ = false;
};

}  // namespace lumbrix
