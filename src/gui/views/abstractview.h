#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <wx/frame.h>

#include "views/iviewservices.h"
#include "views/menuoperation.h"

class wxMenu;
class wxMenuBar;
class wxMenuItem;
class wxSizer;
class wxToolBar;
class wxTopLevelWindow;

namespace mdl {
class AsyncExec;
class ILocalCallChannel;
class Contact;
class UserAccountEvent;
}  // namespace mdl

namespace gui {

class AbstractPanel;
class AcceleratorHelper;
class ApplicationDataRefresherFsm;
class IZiruDerHandler;
class TabControl;
class UserAttention;

// The base of the main windows: the frame with its one content panel, the menu bar, toolbar
// and keyboard bindings, the commands they send to the view's lists and panels through the
// signals below, the account and configuration state of the menus, the close box that only
// minimises, the attention flash and the notices of calls on the user's other devices, and the
// window geometry in the settings. The application's view choice creates one, builds it,
// restores its state and shows it, and ends it with CloseForExit; the frame then destroys
// itself. GUI thread only.
class AbstractView : public wxFrame {
public:
    using Signal = boost::signals2::signal<void()>;
    using Connection = boost::signals2::connection;
    // Makes the keypad window (the calls user interface owns its class) for the view it opens
    // beside; `closed` must run when it closes.
    using DialPadMaker =
        std::function<wxTopLevelWindow*(const wxWindow& view, std::function<void()> closed)>;

    AbstractView(wxWindow* parent, int orientation, int growth, bool attendantMenu);
    ~AbstractView() override;

    virtual void BuildLayout() = 0;
    virtual std::wstring GetViewName() const = 0;
    virtual TabControl* GetTabControl() = 0;
    virtual void ClearDialField() = 0;
    virtual void FocusDialField() = 0;
    virtual std::shared_ptr<mdl::ILocalCallChannel> GetSelectedLocalCall() = 0;
    virtual std::shared_ptr<mdl::ILocalCallChannel> GetCurrentLocalCall() = 0;
    virtual std::weak_ptr<mdl::Contact> GetCurrentContact() = 0;
    virtual std::weak_ptr<mdl::Contact> GetSelectedContact() = 0;
    virtual void RefreshContactRows() = 0;
    virtual void OnAudioPanelChanged();
    virtual bool UseNativeFocusFrame() { return true; }
    virtual void CloseForExit();
    virtual void OnRemoteSettingsUpdated();
    virtual void SetMinimumWidth(int width);
    // The stored geometry, and the page the view was closed on where it still has it.
    virtual void RestoreState();
    virtual void ShowContacts(bool focusFirstRow);
    virtual void ShowCalls();
    virtual void ShowLog();
    virtual void ShowMissedCalls() = 0;
    virtual void OpenInbox();
    virtual void ShowHistoryPage() = 0;
    virtual void OpenKolvexPage(const std::wstring& script);
    // Stores the geometry and the page shown.
    virtual void SaveState();
    virtual void CheckViewMenuItem() = 0;
    virtual void GoToInputField();
    virtual void GoToCalls();
    virtual void GoToContacts();
    // Raises the keypad window, or makes one when none is open.
    void ShowDialPad();
    wxTopLevelWindow* GetDialPad() const { return dialPad_; }
    // The maker of the keypad of every view; set at start-up, empty for none.
    static void SetDialPadMaker(DialPadMaker maker);

    bool Show(bool show = true) override;
    void RequestUserAttention(int flags = wxUSER_ATTENTION_INFO) override;
    wxToolBar* CreateToolBar(long style = -1, wxWindowID id = wxID_ANY,
                             const wxString& name = wxASCII_STR(wxToolBarNameStr)) override;
    // The tool bar Tab reaches.
    wxToolBar* OnCreateToolBar(long style, wxWindowID id, const wxString& name) override;

    void CreateMenuBar();
    void RebuildDynamicMenus();
    void UpdateViewMenu();
    void UpdateHelpLinks();
    void UpdateCallAsMenu();
    void UpdateCallWithMenu();
    void SetDiagnosticsCollecting(bool collecting);

    void FocusFirstContact() { focusFirstContact_(); }
    AcceleratorHelper* GetAcceleratorHelper() { return accelerators_.get(); }
    AbstractPanel* GetContentPanel() { return content_; }
    void AddSeparatorLine(wxWindow* parent, wxSizer* sizer);
    void StopFlashing();
    // The state of the view's data refresher, for logs and tests.
    const char* GetRefresherState() const;
    bool IsFlashing() const { return flashing_; }
    void ShowNotification(const std::wstring& text);

    Connection ConnectFocusFirstContact(const Signal::slot_type& slot);
    Connection ConnectHistoryLists(const Signal::slot_type& slot);
    Connection ConnectFocusCallList(const Signal::slot_type& slot);
    Connection ConnectFocusInput(const Signal::slot_type& slot);
    Connection ConnectCallOperation(
        const boost::signals2::signal<void(const MenuCallOperation&)>::slot_type& slot);
    Connection ConnectAttendantOperation(
        const boost::signals2::signal<void(const MenuAttendantOperation&)>::slot_type& slot);
    Connection ConnectEmailListedContacts(const Signal::slot_type& slot);
    Connection ConnectSmsListedContacts(const Signal::slot_type& slot);
    Connection ConnectDevice(
        const boost::signals2::signal<void(const std::wstring&)>::slot_type& slot);
    Connection ConnectShowContactsRequest(const Signal::slot_type& slot);
    Connection ConnectShowCallsRequest(const Signal::slot_type& slot);
    Connection ConnectShowLogRequest(const Signal::slot_type& slot);
    Connection ConnectClosing(const Signal::slot_type& slot);

protected:
    void OnUserAccountEvent(const std::shared_ptr<mdl::UserAccountEvent>& event);

private:
    void Initialise(int orientation, int growth, bool topLevel);
    // Where the page shown at the close is kept: beside the view's geometry, each view having
    // pages of its own.
    std::wstring ShownTabKey() const;
    void BuildToolsMenu(wxMenu* tools);
    wxMenu* BuildCallMenu();
    wxMenu* BuildAttendantMenu();
    wxMenu* BuildServicesMenu();
    wxMenu* BuildHelpMenu();
    void CreateKeyBindings();
    void Enable(int id, bool enable);
    // Whether a Tools command has something to open; its menu item and its toolbar tool both
    // show it.
    bool IsToolEnabled(int id) const;
    void UpdateToolBarTools();
    // The Call menu's commands act on a call: enabled while signed in with a call to act on.
    void UpdateCallCommands(bool signedIn);
    bool HasCall() const;
    void OnFeaturesChanged();
    void OnShowExtSearchChanged();
    void OnQueuesChanged();
    void UpdateHighlight();
    void OnRemoteCallCreated();
    void OnRemoteCallRemoved();
    void PlayRemoteCallSound(const std::wstring& name);
    void OpenWithUser(const std::wstring& address, const std::wstring& title,
                      const std::wstring& operation = L"");
    void LaunchHome(const std::wstring& ownAddress, const std::wstring& provisionedAddress);

    void OnClose(wxCloseEvent& event);
    void OnDialPadCommand(wxCommandEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnCommand(wxCommandEvent& event);
    void OnRoleCommand(wxCommandEvent& event);
    void OnCallAsCommand(wxCommandEvent& event);
    void OnCallWithCommand(wxCommandEvent& event);
    void OnUpdateUi(wxUpdateUIEvent& event);
    void OnViewCommand(wxCommandEvent& event);

    AbstractPanel* content_ = nullptr;
    wxSizer* frameSizer_ = nullptr;
    wxMenuBar* menuBar_ = nullptr;
    wxMenu* viewMenu_ = nullptr;
    wxMenu* servicesMenu_ = nullptr;
    wxMenuItem* roleItem_ = nullptr;
    wxMenu* roleMenu_ = nullptr;
    wxMenu* callMenu_ = nullptr;
    wxMenu* callAsMenu_ = nullptr;
    wxMenu* callWithMenu_ = nullptr;
    wxMenu* attendantMenu_ = nullptr;
    wxMenu* helpMenu_ = nullptr;
    wxMenuItem* helpItem_ = nullptr;
    wxMenuItem* collectDiagnostics_ = nullptr;
    wxMenuItem* emailDiagnostics_ = nullptr;
    bool exiting_ = false;
    bool attendantMenuWanted_;
    bool highlight_ = false;
    bool showExtendedSearch_ = false;
    bool attendantQueue_ = false;
    bool flashing_ = false;
    bool lastSignedIn_ = false;
    std::unique_ptr<AcceleratorHelper> accelerators_;
    std::unique_ptr<ApplicationDataRefresherFsm> refresher_;
    std::unique_ptr<UserAttention> attention_;
    // The status cards of a top-level view; none for a second window.
    std::unique_ptr<IZiruDerHandler> cards_;
    std::unique_ptr<mdl::AsyncExec> flashTimer_;
    std::shared_ptr<void> remoteCallSound_;
    // Not owned: it destroys itself when closed. `dialPadAlive_` tells its closed callback
    // whether the view is still there.
    wxTopLevelWindow* dialPad_ = nullptr;
    std::shared_ptr<bool> dialPadAlive_ = std::make_shared<bool>(true);

    Signal focusFirstContact_;
    Signal historyLists_;
    Signal focusCallList_;
    Signal focusInput_;
    boost::signals2::signal<void(const MenuCallOperation&)> callOperation_;
    boost::signals2::signal<void(const MenuAttendantOperation&)> attendantOperation_;
    Signal emailListedContacts_;
    Signal smsListedContacts_;
    boost::signals2::signal<void(const std::wstring&)> device_;
    Signal showContactsRequest_;
    Signal showCallsRequest_;
    Signal showLogRequest_;
    Signal closing_;

    std::vector<IViewServices::Connection> connections_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
