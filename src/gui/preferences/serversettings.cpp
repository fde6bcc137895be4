/*
 * Shows the account the program runs under and, when the remote settings call for it, a block of
 * Exchange controls. The constructor decides whether that block exists; a null exchange_ is how
 * the other methods recognise that it does not. The store fills the controls,
 * UpdateExchangeControls keeps the fields in step with the box and the radio buttons, and
 * CollectSettings turns the outcome into pairs. Logout is passed on as a menu command.
 */
#include "preferences/serversettings.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "engine/core/iremotesettings.h"
#include "engine/settings/iappsettingsmanager.h"
#include "toolkit/accessibility.h"
#include "toolkit/guiservices.h"
#include "toolkit/icheckbox.h"
#include "toolkit/palette.h"
#include "views/menuids.h"

namespace gui {

namespace {

const wchar_t* const kTextColour = L"preference-dialog-static-text";

// Uses the longer line only when the remote settings give an address; with no remote settings or
// an empty address, the stored user name is shown alone. The placeholders are part of the
// translatable text, so a translation can put them in another order.
wxString AccountLine(const mdl::IRemoteSettings* remote, const mdl::IAppSettingsManager& store) {
    const std::wstring address = remote != nullptr ? remote->GetUserAddress() : std::wstring();
    wxString line;
    if (!address.empty()) {
        line = _("Account configured as %1% (%2%)");
        line.Replace("%1%", remote->GetDisplayName());
        line.Replace("%2%", address);
    } else {
        line = _("Account configured as %1%");
        line.Replace("%1%", store.GetString(L"/server/user-name", L""));
    }
    return line;
}

}  // namespace

ServerSettings::ServerSettings(wxWindow* parent, wxWindowID id, const PreferenceServices& services)
    : wxOutbarPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE),
      services_(services) {
    const auto remote = services_.remoteSettings ? services_.remoteSettings() : nullptr;
    auto* column = new wxBoxSizer(wxVERTICAL);
    account_ = new wxStaticText(this, wxID_ANY, AccountLine(remote.get(), *services_.settings));
    account_->SetForegroundColour(
        Palette::Current().Ink(kTextColour, *wxBLACK, account_->GetBackgroundColour()));
    column->Add(account_, 0, wxALL, 5);
    auto* logout = new wxButton(this, wxID_ANY, _("Logout"));
    logout->Bind(wxEVT_BUTTON, &ServerSettings::OnLogoutClicked, this);
    column->Add(logout, 0, wxALL, 5);
    // The Exchange block needs a non-empty user ID and a server without the "calendarIntegration"
    // feature. Before the first download remote is null and the block is left out.
    if (remote && !remote->GetUserId(L"").empty() &&
        !remote->IsFeatureEnabled(L"calendarIntegration"))
        BuildExchange(column);
    SetSizerAndFit(column);
    // Needed after BuildExchange, which creates the credential fields empty and enabled. Without a
    // block it returns at once.
    UpdateExchangeControls();
}

void ServerSettings::BuildExchange(wxSizer* column) {
    const mdl::IAppSettingsManager& store = *services_.settings;
    column->Add(new wxStaticLine(this), 0, wxEXPAND | wxALL, 5);
    exchange_ = ICheckBox::Create(this, wxID_ANY, _("Enable exchange integration"));
    exchange_->SetForegroundColour(
        Palette::Current().Ink(kTextColour, *wxBLACK, exchange_->GetBackgroundColour()));
    // The calendar queries take a missing key as on; the box shows what they do.
    exchange_->SetValue(store.GetBool(L"/server/exchange/enabled", true));
    exchange_->Bind(wxEVT_CHECKBOX, &ServerSettings::OnExchangeOptionChanged, this);
    column->Add(exchange_, 0, wxALL, 5);
    // wxRB_GROUP opens a new group which the next button joins, so that choosing one clears the
    // other.
    systemLogin_ = new wxRadioButton(this, wxID_ANY, _("Use my system login credentials"),
                                     wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    credentials_ = new wxRadioButton(this, wxID_ANY, _("Use the following credentials:"));
    const bool systemLogin = store.GetBool(L"/server/exchange/windows-login", true);
    systemLogin_->SetValue(systemLogin);
    credentials_->SetValue(!systemLogin);
    for (wxRadioButton* button : {systemLogin_, credentials_}) {
        button->Bind(wxEVT_RADIOBUTTON, &ServerSettings::OnExchangeOptionChanged, this);
        column->Add(button, 0, wxALL, 5);
    }
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1);
    const auto addRow = [this, grid](const wxString& title, long style) {
        auto* label = new wxStaticText(this, wxID_ANY, title);
        label->SetForegroundColour(
            Palette::Current().Ink(kTextColour, *wxBLACK, label->GetBackgroundColour()));
        grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
        auto* field = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, style);
        grid->Add(field, 1, wxEXPAND);
        LabelAccessible(*label, *field);
        return field;
    };
    userId_ = addRow(_("Exchange User ID:"), 0);
    password_ = addRow(_("Exchange Password:"), wxTE_PASSWORD);
    column->Add(grid, 0, wxEXPAND | wxALL, 5);
}

// Fills the fields from the store at each run, so typed text is replaced when the box or a radio
// button changes. They are active only with the box ticked and the system login off; otherwise
// both are emptied and disabled. Switching back brings the stored credentials in again.
void ServerSettings::UpdateExchangeControls() {
    if (exchange_ == nullptr) return;
    const bool enabled = exchange_->GetValue();
    systemLogin_->Enable(enabled);
    credentials_->Enable(enabled);
    const bool active = enabled && !systemLogin_->GetValue();
    const mdl::IAppSettingsManager& store = *services_.settings;
    userId_->ChangeValue(active ? store.GetString(L"/server/exchange/user-name", L"") : L"");
    password_->ChangeValue(active ? store.GetString(L"/server/exchange/user-pwd", L"") : L"");
    userId_->Enable(active);
    password_->Enable(active);
}

void ServerSettings::OnExchangeOptionChanged(wxCommandEvent&) { UpdateExchangeControls(); }

// Queued rather than processed on the spot, so the button's own event is finished before the
// sign-out begins.
void ServerSettings::OnLogoutClicked(wxCommandEvent&) {
    // The application signs out; the command climbs the window chain to it.
    GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_MENU, menuid::kSignInAgain));
}

// With the box unticked, or no Exchange block at all, the only pair is "enabled" with "0"; the
// stored user name, password and login choice are then left alone.
SettingsPairs ServerSettings::CollectSettings() const {
    const bool enabled = exchange_ != nullptr && exchange_->GetValue();
    SettingsPairs pairs{{L"/server/exchange/enabled", enabled ? L"1" : L"0"}};
    if (!enabled) return pairs;
    const std::wstring user = userId_->GetValue().ToStdWstring();
    const std::wstring password = password_->GetValue().ToStdWstring();
    pairs.emplace_back(L"/server/exchange/user-name", user);
    pairs.emplace_back(L"/server/exchange/user-pwd", password);
    // Incomplete credentials fall back to the system login: user "u1" with an empty password gives
    // "1" here even though the credentials button is chosen.
    const bool systemLogin = systemLogin_->GetValue() || user.empty() || password.empty();
    pairs.emplace_back(L"/server/exchange/windows-login", systemLogin ? L"1" : L"0");
    return pairs;
}

}  // namespace gui
