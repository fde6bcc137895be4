#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "calls/calllistitem.h"
#include "engine/core/icallcontrolmanager.h"

class wxCommandEvent;
class wxContextMenuEvent;
class wxMenu;
class wxStaticTextEx;

namespace mdl {
class AsyncExec;
class IHttpCallChannel;
class ILocalCallManager;
class IRemoteCallChannel;
}  // namespace mdl

namespace gui {

class BitmapButton;
class CallListWindow;

// The row of a call the server reports that this user may pick up: both parties, the call's
// state and history, a highlight once a camp-on has waited too long, and the pick-up, on this
// computer or, for calls the server controls, on one of the user's registered devices. Made,
// refreshed and removed by the call list; GUI thread only.
class RemoteCallListItem : public CallListItem {
public:
    using Device = mdl::callcontrol::ICallControlManager::RegisteredDevice;

    // What the row needs of the application; each may be empty (its part then does nothing).
    struct Services {
        // The calls on this computer, which may forbid a pick-up while they are being set up.
        mdl::ILocalCallManager* localCalls = nullptr;
        // The user's provisioned id: a camp-on for this user waits its own time.
        std::wstring userId{};
        // Whether calls on the user's other devices are controlled from here.
        std::function<bool()> callControlEnabled{};
        // The user's registered devices, in the server's order.
        std::function<std::vector<Device>()> registeredDevices{};
        // The label of the provisioned answer place of a device type; empty when none has it.
        std::function<std::wstring(const std::wstring& deviceType)> answerPlaceLabel{};
        // The call-control channel of a remote call and its CTI call id, through which the row
        // picks the call up on a registered device; null when calls cannot be controlled.
        std::function<std::shared_ptr<mdl::IHttpCallChannel>(
            const std::shared_ptr<mdl::IRemoteCallChannel>& call, const std::wstring& ctiCallId)>
            createHttpChannel{};
    };

    // Command ids of the row's menus.
    enum CommandId : int { kPickUpId = 6340, kFirstDeviceId = 1000 };

    RemoteCallListItem(CallListWindow* list, wxWindow* parent,
                       std::shared_ptr<mdl::IRemoteCallChannel> call, Services services,
                       wxWindowID id = wxID_ANY, const wxPoint& position = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
                       const wxString& name = "RemoteCallListItem");
    ~RemoteCallListItem() override;

    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}
    wxWindow* GetDefaultChild() const override;

    // Re-reads everything the row shows from its call.
    void Refresh();
    std::wstring GetQueuedTimestamp() const;
    std::wstring GetMediaService() const;
    const std::shared_ptr<mdl::IRemoteCallChannel>& GetRemoteCall() const { return m_call; }
    bool IsPickUpShown() const;
    // Whether a camp-on that waited too long marks the row.
    bool IsHighlighted() const { return m_highlighted; }
    // The entries the device menu offers, in its order, each with its device.
    const std::vector<Device>& GetMenuDevices() const { return m_menuDevices; }
    wxMenu* GetDeviceMenu() const { return m_deviceMenu.get(); }

    // The texts shown, for the tests.
    wxString GetFromNameLabel() const;
    bool IsFromNameShown() const;
    wxString GetFromNumberLabel() const;
    wxString GetToNameLabel() const;
    wxString GetToNumberLabel() const;
    wxString GetStateLabel() const;
    wxString GetHistoryLabel() const;
    wxString GetSubjectLabel() const;
    wxString GetFromMarkLabel() const;
    wxString GetToMarkLabel() const;

    // The actions of the button and the menus; the device menu is built and not shown when
    // `popUp` is false.
    void OnPickUpButton(bool popUp = true);
    void PickUpOnMenuDevice(int menuId);

    // Whole decimal integer with an optional sign; none for any other text.
    static std::optional<long long> ParseWholeNumber(const std::wstring& text);
    // The device menu's entries: the first device of each type, ordered by type.
    static std::vector<Device> MenuDevices(const std::vector<Device>& registered);

private:
    void BuildControls();
    wxStaticTextEx* AddText(wxSizer* sizer, const wchar_t* colourKey, int flags);
    bool PickUpAllowed() const;
    std::wstring HistoryText() const;
    void UpdateCampOnHighlight();
    void ShowAttention();
    void OnStateChanged();
    void OnTerminated();
    void OnContextMenu(wxContextMenuEvent& event);
    void OnPickUpMenu(wxCommandEvent& event);
    void OnPickUpDeviceMenu(wxCommandEvent& event);
    void Relayout();

    CallListWindow* m_list;
    std::shared_ptr<mdl::IRemoteCallChannel> m_call;
    Services m_services;
    boost::signals2::scoped_connection m_updatedConnection;
    boost::signals2::scoped_connection m_terminatedConnection;
    std::wstring m_ctiInitialCallId;
    BitmapButton* m_pickUpButton = nullptr;
    wxStaticTextEx* m_fromName = nullptr;
    wxStaticTextEx* m_fromNumber = nullptr;
    wxStaticTextEx* m_fromMark = nullptr;
    wxStaticTextEx* m_toName = nullptr;
    wxStaticTextEx* m_toNumber = nullptr;
    wxStaticTextEx* m_toMark = nullptr;
    wxStaticTextEx* m_state = nullptr;
    wxStaticTextEx* m_history = nullptr;
    wxStaticTextEx* m_subject = nullptr;
    std::unique_ptr<wxMenu> m_deviceMenu;
    std::vector<Device> m_menuDevices;
    std::unique_ptr<mdl::AsyncExec> m_highlightTimer;
    bool m_highlighted = false;
    bool m_default = false;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
