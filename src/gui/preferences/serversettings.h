#pragma once

#include "preferences/preferenceservices.h"
#include "preferences/settingspairs.h"
#include "toolkit/outbarpanel.h"

class wxCommandEvent;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

namespace gui {

class ICheckBox;

// The Options dialog's "Account" page: which account the program is signed in with, "Logout",
// and, where the server does not do the calendar integration itself, the Exchange integration
// and its credentials. Stores nothing itself; the dialog collects its pairs at OK. A child of
// the dialog; GUI thread.
class ServerSettings : public wxOutbarPanel {
public:
    ServerSettings(wxWindow* parent, wxWindowID id, const PreferenceServices& services);

    SettingsPairs CollectSettings() const;
    // Refills and enables the Exchange fields from the box and the radio buttons.
    void UpdateExchangeControls();

    wxStaticText* GetAccountLabel() const { return account_; }
    // Null when the Exchange section is not shown.
    ICheckBox* GetExchangeBox() const { return exchange_; }
    wxRadioButton* GetSystemLoginButton() const { return systemLogin_; }
    wxRadioButton* GetCredentialsButton() const { return credentials_; }
    wxTextCtrl* GetUserIdField() const { return userId_; }
    wxTextCtrl* GetPasswordField() const { return password_; }

private:
    void BuildExchange(wxSizer* column);
    void OnExchangeOptionChanged(wxCommandEvent& event);
    void OnLogoutClicked(wxCommandEvent& event);

    const PreferenceServices& services_;
    wxStaticText* account_ = nullptr;
    ICheckBox* exchange_ = nullptr;
    wxRadioButton* systemLogin_ = nullptr;
    wxRadioButton* credentials_ = nullptr;
    wxTextCtrl* userId_ = nullptr;
    wxTextCtrl* password_ = nullptr;
};

}  // namespace gui
