#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/account/ideviceactivationmanager.h"

class AppSettings;
class wxButton;
class wxPanel;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

namespace mdl {
class AsyncExec;
class IHttpManager;
class ISecurity;
class ISettingsManager;
class UserAccount;
class UserAccountEvent;
}  // namespace mdl

namespace gui {

class LinkButton;
class wxPanelTabEx;

// The modal dialog in which the user signs this computer in: on the login page with server
// address, user name and password through the user account, or on the activation page with an
// activation code the server sends by SMS, which yields the device activation record. Ends with
// wxID_OK only after a sign-in or activation succeeded (or, with no account yet, once the typed
// values are stored); every failure is told in the status banner and keeps the dialog open.
// Built, run modally and destroyed by its caller on the GUI thread.
class ActivationDialog : public wxDialog {
public:
    struct Services {
        mdl::ISettingsManager& settings;
        AppSettings& appSettings;
        std::shared_ptr<mdl::IHttpManager> http;
        // What protects the stored password; null: its failures are not told apart.
        std::shared_ptr<mdl::ISecurity> security;
    };

    static constexpr int kGetCodeId = 6999;
    static constexpr int kActivateId = 7000;
    static constexpr int kLoginId = 7001;
    static constexpr int kLoginServerId = 7003;
    static constexpr int kUserNameId = 7004;
    static constexpr int kPasswordId = 7005;
    static constexpr int kHelpCommandId = 6015;
    enum Page { kActivationPage = 0, kLoginPage = 1 };

    ActivationDialog(wxWindow* parent, const wxString& title, const Services& services,
                     std::weak_ptr<mdl::UserAccount> account);
    ~ActivationDialog() override;
    ActivationDialog(const ActivationDialog&) = delete;
    ActivationDialog& operator=(const ActivationDialog&) = delete;

    int GetPage() const { return page_; }
    // The banner code shown last.
    int GetStatus() const { return status_; }
    // Its text, unwrapped.
    const std::wstring& GetStatusText() const;
    boost::signals2::connection ConnectDestroyed(std::function<void(ActivationDialog&)> slot);

private:
    enum BusySlot { kNumberSlot = 0, kCodeSlot = 1, kLoginSlot = 2 };
    struct FieldState {
        int group = 0;
        bool valid = false;
    };

    // Building.
    void BuildBanner(wxSizer* column);
    void BuildBranding(wxSizer* column);
    wxWindow* BuildVersionPanel(wxWindow* parent);
    wxPanel* BuildActivationPage(wxWindow* parent);
    wxPanel* BuildLoginPage(wxWindow* parent);
    wxPanel* MakePage(wxWindow* parent, const wxString& heading);
    void BindTab(wxWindow* control, int page);
    wxTextCtrl* MakeField(wxWindow* parent, wxWindowID id, const wxString& hint,
                          const wxString& tooltip, long style = 0);
    LinkButton* MakeLink(wxWindow* parent, const wxString& label, std::function<void()> clicked,
                         bool loginPage);
    wxPanelTabEx* MakeIcon(wxWindow* parent, const std::wstring& image);
    void FillServerField(wxTextCtrl* field, const std::wstring& address);

    // The flows.
    void OnGetActivationCode(wxCommandEvent& event);
    void OnActivateDevice(wxCommandEvent& event);
    void OnLogin(wxCommandEvent& event);
    void OnCodeRequestDone(long httpStatus, long resultCode);
    void OnDeviceActivationDone(long httpStatus, long resultCode);
    void OnUserAccountEvent(const std::shared_ptr<mdl::UserAccountEvent>& event);
    void EndLoginAttempt();
    void Finish(int result);
    void SignOutAccount();
    void OnResendCode();
    void OnResetPassword();
    void OnHelp();
    void OnAppSettingChanged(const std::wstring& name);
    void OnActivate(wxActivateEvent& event);
    void StoreCredentials(const std::wstring& address, const std::wstring& userName,
                          const std::wstring& password);
    void ShowCodeRow(bool show);

    // Field rules.
    void OnActivationFieldChar(wxKeyEvent& event);
    void OnActivationFieldCut(wxClipboardTextEvent& event);
    void OnActivationFieldPaste(wxClipboardTextEvent& event);
    void OnCodeChar(wxKeyEvent& event);
    void OnCodeCut(wxClipboardTextEvent& event);
    void OnCodePaste(wxClipboardTextEvent& event);
    void OnLoginFieldChar(wxKeyEvent& event);
    void OnLoginText(wxCommandEvent& event);
    // Enter in the password field signs nobody in: Login is a deliberate press.
    // Enter in the password field is the Login button, while that may be pressed.
    void OnPasswordEnter(wxCommandEvent& event);
    // Tab, Space and the arrows as both pages treat them; true when the key is dealt with.
    bool HandleCommonKey(wxKeyEvent& event, int page);
    // Inserts cleaned clipboard text at the caret; false when the clipboard holds no text.
    bool PasteCleaned(wxTextCtrl* field);
    int MinimumLength(const wxWindow* field) const;
    bool IsFieldValid(wxWindow* field) const;
    bool AllFieldsValid(int group) const;
    void EnableIfFieldsValid(wxButton* button, int group);
    void Navigate(int page, wxWindow* from, bool forward);
    void ParkFocus();

    // Shared steps.
    std::wstring ResolveServerAddress() const;
    bool IsServerFieldShown() const;
    bool CheckServer(wxTextCtrl* field);
    // The common start of a request: the server field checked, the banner cleared, the slot's
    // animation started; false (with banner 5) when the address is unusable.
    bool BeginRequest(wxTextCtrl* server, int slot);
    // A status slot that hands the finished request's result to `done`.
    mdl::IDeviceActivationManager::StatusSlot WhenCompleted(
        void (ActivationDialog::*done)(long httpStatus, long resultCode));
    std::wstring ServerUrl(wxTextCtrl* field) const;
    void ShowStatus(int code);
    void ShowPage(int page);
    void StartBusy(int slot);
    void StopBusy(int slot);
    void Tick(int slot);
    wxPanelTabEx* SlotIcon(int slot) const;
    const wxBitmap& Image(const std::wstring& name) const;
    void Relayout();

    Services services_;
    std::weak_ptr<mdl::UserAccount> account_;
    std::shared_ptr<mdl::IDeviceActivationManager> manager_;
    boost::signals2::scoped_connection codeRequestConnection_;
    boost::signals2::scoped_connection activationConnection_;
    std::shared_ptr<void> accountConnection_;
    std::shared_ptr<void> appSettingsConnection_;
    std::array<std::unique_ptr<mdl::AsyncExec>, 3> busyTimers_;
    std::array<int, 3> busyFrames_{};
    std::unique_ptr<mdl::AsyncExec> signOutTimer_;
    int page_ = kActivationPage;
    int status_ = 0;
    std::wstring statusText_;
    std::map<wxWindow*, FieldState> fields_;
    std::array<std::vector<wxWindow*>, 2> rings_;
    boost::signals2::signal<void(ActivationDialog&)> destroyed_;

    wxPanel* banner_ = nullptr;
    wxStaticBitmap* bannerIcon_ = nullptr;
    wxStaticText* bannerText_ = nullptr;
    wxWindow* versionPanel_ = nullptr;
    wxPanel* activationPage_ = nullptr;
    wxPanel* loginPage_ = nullptr;
    wxTextCtrl* activationServer_ = nullptr;
    wxPanelTabEx* serverCheck_ = nullptr;
    wxTextCtrl* number_ = nullptr;
    wxPanelTabEx* numberIcon_ = nullptr;
    wxSizer* codeRow_ = nullptr;
    wxTextCtrl* code_ = nullptr;
    wxPanelTabEx* codeIcon_ = nullptr;
    wxSizer* buttonRow_ = nullptr;
    wxButton* getCode_ = nullptr;
    wxButton* activate_ = nullptr;
    LinkButton* resendCode_ = nullptr;
    LinkButton* toLogin_ = nullptr;
    LinkButton* activationHelp_ = nullptr;
    wxTextCtrl* loginServer_ = nullptr;
    wxTextCtrl* userName_ = nullptr;
    wxTextCtrl* password_ = nullptr;
    wxButton* login_ = nullptr;
    wxPanelTabEx* loginIcon_ = nullptr;
    LinkButton* resetPassword_ = nullptr;
    LinkButton* toActivation_ = nullptr;
    LinkButton* loginHelp_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
