/*
 * Lets the user sign in to a server in one dialog with two pages, one using an activation code and
 * one a user name and password. A request on either page runs alike: the address is checked, a
 * throbber starts, the entered values are stored or sent, and a callback stops the throbber and
 * closes the dialog or sets the banner. Buttons open by the validity kept in fields_, group 0 for
 * activation and group 1 for login. Whether code_ is shown records the activation page's stage,
 * number entry or code entry. Tab follows rings_ instead of the toolkit's order.
 */
#include "signin/activationdialog.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include "engine/account/deviceactivationmanager.h"
#include "engine/account/useraccount.h"
#include "engine/core/deviceactivationrecord.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/core/useraccountevent.h"
#include "engine/settings/appsettings.h"
#include "gui/desktop/browserlauncher.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "platform/isecurity.h"
#include "signin/signinrules.h"
#include "signin/wxpaneltabex.h"
#include "toolkit/brandingstrip.h"
#include "toolkit/centreonactivedisplay.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/linkbutton.h"
#include "toolkit/palette.h"
#include "toolkit/statictext.h"

namespace gui {

namespace {

orlisk::LogChannel channel(L"gui");

constexpr const wchar_t* kDeviceType = L"DIALCRAFT";
constexpr const wchar_t* kEmptyIcon = L"sms_empty.png";
constexpr const wchar_t* kCheckIcon = L"ic_check_small.png";
// Twelve frames of 41 ms make one turn of the throbber in 492 ms. The count must match the
// numbered images, since Tick builds the file name from the frame number.
constexpr int kBusyFrameMs = 41;
constexpr int kBusyFrames = 12;
constexpr int kFieldWidth = 270;
constexpr int kMaxFieldLength = 255;
// Both the longest text code_ accepts and the length a pasted code must have to turn the Activate
// button on.
constexpr int kCodeLength = 6;
// The minimums are lengths in characters. They decide whether a button may be pressed, not whether
// the value is right: the address, for one, is examined later by CheckServer.
constexpr int kServerMinimum = 5;
constexpr int kNumberMinimum = 4;
constexpr int kUserNameMinimum = 4;
constexpr int kPasswordMinimum = 5;
constexpr int kBannerWrapMargin = 50;

const wxColour kFailBackground(255, 204, 204);
const wxColour kOkBackground(217, 237, 212);
const wxColour kFailForeground(204, 31, 3);

wxColour BrandingColour() { return Palette::Current().Band(); }
wxColour HeadingColour() { return Palette::Current().BandText(L"calllistheadingitem-text"); }

std::wstring FieldText(const wxTextCtrl* field) { return field->GetValue().ToStdWstring(); }
// Used for values that are stored or sent. The length rules work on the untrimmed text instead.
std::wstring FirstLineTrimmed(const wxTextCtrl* field) {
    return signin::TrimText(signin::FirstLine(FieldText(field)));
}

// Folds the keypad's Delete and Enter into the main keys. Every other key code counts as typed, so
// callers must sort out Tab, Space and the arrows before they rely on the result.
signin::FieldKey::Kind KindOf(int keyCode) {
    switch (keyCode) {
        case WXK_BACK: return signin::FieldKey::Kind::kBackspace;
        case WXK_DELETE:
        case WXK_NUMPAD_DELETE: return signin::FieldKey::Kind::kDelete;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER: return signin::FieldKey::Kind::kEnter;
        default: return signin::FieldKey::Kind::kTyped;
    }
}

// Tooltips stay off while a key is handled, so that none pops up over the field being typed in.
class TooltipsOff {
public:
    // The switch acts on the whole application, not on one control. Handlers clear restore for the
    // left and right arrows, and tooltips then stay off until a later guard goes out of scope with
    // restore still true.
    TooltipsOff() { wxToolTip::Enable(false); }
    ~TooltipsOff() {
        if (restore) wxToolTip::Enable(true);
    }
    // A copy's destructor would switch tooltips back on while the first guard is still in scope.
    TooltipsOff(const TooltipsOff&) = delete;
    TooltipsOff& operator=(const TooltipsOff&) = delete;
    bool restore = true;
};

}  // namespace

// Only controls with ids of their own are routed here. The activation page's fields and the links
// get their handlers in the page builders, so a text change there reaches no handler in this
// table.
wxBEGIN_EVENT_TABLE(ActivationDialog, wxDialog)
    EVT_ACTIVATE(ActivationDialog::OnActivate)
    EVT_BUTTON(ActivationDialog::kGetCodeId, ActivationDialog::OnGetActivationCode)
    EVT_BUTTON(ActivationDialog::kActivateId, ActivationDialog::OnActivateDevice)
    EVT_BUTTON(ActivationDialog::kLoginId, ActivationDialog::OnLogin)
    EVT_TEXT(ActivationDialog::kLoginServerId, ActivationDialog::OnLoginText)
    EVT_TEXT(ActivationDialog::kUserNameId, ActivationDialog::OnLoginText)
    EVT_TEXT(ActivationDialog::kPasswordId, ActivationDialog::OnLoginText)
    EVT_TEXT_ENTER(ActivationDialog::kPasswordId, ActivationDialog::OnPasswordEnter)
wxEND_EVENT_TABLE();

// The pages must exist before rings_ is filled, because the rings hold plain pointers to their
// controls. ShowPage comes after both, since it shows, hides and enables those controls.
ActivationDialog::ActivationDialog(wxWindow* parent, const wxString& title,
                                   const Services& services,
                                   std::weak_ptr<mdl::UserAccount> account)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxSize(800, 460), wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      services_(services),
      account_(std::move(account)),
      manager_(mdl::CreateDeviceActivationManager(services.http)) {
    appSettingsConnection_ = services_.appSettings.ConnectChanged(
        [this](const std::wstring& name) { OnAppSettingChanged(name); });
    SetBackgroundColour(BrandingColour());

    auto* column = new wxBoxSizer(wxVERTICAL);
    BuildBanner(column);
    BuildBranding(column);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(BuildVersionPanel(this), 1, wxEXPAND | wxALL, 10);
    auto* pages = new wxBoxSizer(wxVERTICAL);
    activationPage_ = BuildActivationPage(this);
    loginPage_ = BuildLoginPage(this);
    pages->Add(activationPage_, 1, wxEXPAND);
    pages->Add(loginPage_, 1, wxEXPAND);
    row->Add(pages, 1, wxEXPAND | wxALL, 10);
    column->Add(row, 1, wxEXPAND);
    SetSizer(column);
    // The order in a ring is the Tab order. Controls that are hidden or disabled stay listed,
    // because Navigate tests each one at the moment of the key press; a new control needs an entry
    // here to be reachable by Tab.
    rings_[kActivationPage] = {activationServer_, number_,     code_,    getCode_,
                               activate_,         resendCode_, toLogin_, activationHelp_};
    rings_[kLoginPage] = {loginServer_,   userName_,     password_, login_,
                          resetPassword_, toActivation_, loginHelp_};

    ShowStatus(signin::kBannerNone);
    // Login comes first when activation is turned off, or when there is no activation ticket but
    // an address and a user name are known. With activation on and only an address stored, the
    // user name test fails and the activation page opens.
    const bool loginFirst =
        !services_.appSettings.UseActivation() ||
        (!services_.settings.HasDeviceActivationTicket() && !ResolveServerAddress().empty() &&
         !services_.settings.GetString(L"/server/user-name", L"").empty());
    ShowPage(loginFirst ? kLoginPage : kActivationPage);
    SetSize(wxSize(800, 460));
    CentreOnActiveDisplay(this);
    Layout();
    Refresh();
}

// Focus is moved and destroyed_ is raised while the controls, timers and manager still exist, so a
// slot gets a dialog it can still query. The timers and connections go next, as their callbacks
// hold this, and the manager goes after the connections made to it.
ActivationDialog::~ActivationDialog() {
    ParkFocus();
    destroyed_(*this);
    signOutTimer_.reset();
    for (auto& timer : busyTimers_) timer.reset();
    accountConnection_.reset();
    appSettingsConnection_.reset();
    codeRequestConnection_.disconnect();
    activationConnection_.disconnect();
    manager_.reset();
}

// The slot runs inside the destructor, so it may read the dialog but must not keep the reference.
boost::signals2::connection ActivationDialog::ConnectDestroyed(
    std::function<void(ActivationDialog&)> slot) {
    return destroyed_.connect(std::move(slot));
}

const std::wstring& ActivationDialog::GetStatusText() const { return statusText_; }

// ---- Building -------------------------------------------------------------------------------

const wxBitmap& ActivationDialog::Image(const std::wstring& name) const {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

// The banner keeps its place in the layout even without a status: ShowStatus then paints it in the
// branding colour with an empty icon, so it blends in.
void ActivationDialog::BuildBanner(wxSizer* column) {
    banner_ =
        new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE, "banner");
    bannerIcon_ = new wxStaticBitmap(banner_, wxID_ANY, Image(kEmptyIcon));
    bannerText_ = new wxStaticText(banner_, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, 0, "status");
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(bannerIcon_, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 6);
    sizer->Add(bannerText_, 1, wxALIGN_CENTRE_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, 6);
    banner_->SetSizer(sizer);
    column->Add(banner_, 0, wxEXPAND);
}

void ActivationDialog::BuildBranding(wxSizer* column) {
    column->Add(new BrandingStrip(this), 0, wxEXPAND);
}

wxWindow* ActivationDialog::BuildVersionPanel(wxWindow* parent) {
    auto* panel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxBORDER_NONE, "version");
    panel->SetBackgroundColour(BrandingColour());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const auto addLine = [&](const wxString& text) {
        auto* line = new orlisk::StaticText(panel, wxID_ANY, text);
        line->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Smaller());
        line->SetForegroundColour(HeadingColour());
        line->SetBackgroundColour(BrandingColour());
        sizer->Add(line, 0, wxBOTTOM, 4);
    };
    // The spacer takes all spare height and pushes the lines to the bottom of the panel.
    sizer->AddStretchSpacer();
    addLine(_("Application version: ") + services_.settings.GetApplicationVersion());
    if (!services_.appSettings.HideCopyrightInAboutBox())
        addLine(L"Dialcraft \u00a9 Orlisk. All rights reserved.");
    panel->SetSizer(sizer);
    // Kept because ParkFocus uses this panel as the resting place for the keyboard focus.
    versionPanel_ = panel;
    return panel;
}

// Meant for buttons and links. Text fields get Tab as a character, through wxTE_PROCESS_TAB, and
// answer it in their own handlers. Keys other than Tab are skipped so that the control still
// reacts to them.
void ActivationDialog::BindTab(wxWindow* control, int page) {
    // Tab on a button or link would otherwise follow the toolkit's own focus order.
    control->Bind(wxEVT_KEY_DOWN, [this, control, page](wxKeyEvent& event) {
        if (event.GetKeyCode() != WXK_TAB) {
            event.Skip();
            return;
        }
        Navigate(page, control, !event.ShiftDown());
    });
}

wxPanel* ActivationDialog::MakePage(wxWindow* parent, const wxString& heading) {
    auto* page = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxTAB_TRAVERSAL | wxBORDER_NONE, "page");

    page->SetBackgroundColour(BrandingColour());
    page->SetForegroundColour(HeadingColour());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* title = new wxStaticText(page, wxID_ANY, heading);
    title->SetForegroundColour(HeadingColour());
    title->SetFont(title->GetFont().Larger().Bold());
    sizer->Add(title, 0, wxBOTTOM, 12);
    page->SetSizer(sizer);
    return page;
}

// Without wxTE_PROCESS_TAB the toolkit would take Tab for itself and the field's character handler
// could not pass it to Navigate.
wxTextCtrl* ActivationDialog::MakeField(wxWindow* parent, wxWindowID id, const wxString& hint,
                                        const wxString& tooltip, long style) {
    auto* field =
        new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(kFieldWidth, -1),
                       style | wxTE_PROCESS_TAB, wxDefaultValidator, "text");
    field->SetMaxLength(kMaxFieldLength);
    field->SetHint(hint);
    field->SetToolTip(tooltip);
    return field;
}

wxPanelTabEx* ActivationDialog::MakeIcon(wxWindow* parent, const std::wstring& image) {
    auto* icon = new wxPanelTabEx(parent, Image(image));
    icon->SetBackgroundColour(BrandingColour());
    return icon;
}

LinkButton* ActivationDialog::MakeLink(wxWindow* parent, const wxString& label,
                                       std::function<void()> clicked, bool loginPage) {
    auto* link = new LinkButton(parent, label);
    const wxColour text = HeadingColour();
    // 383 is just over half of 765, the largest sum of the three channels. Text of (40, 40, 40)
    // sums to 120, counts as dark and is lightened under the mouse; white sums to 765 and is
    // darkened.
    const bool dark = text.Red() + text.Green() + text.Blue() < 383;
    link->SetBackgroundColour(BrandingColour());
    link->SetNormalColour(text);
    link->SetHoverColour(text.ChangeLightness(dark ? 120 : 80));
    link->ConnectClicked(std::move(clicked));
    BindTab(link, loginPage ? kLoginPage : kActivationPage);
    return link;
}

// ChangeValue raises no text event and clears the modified flag, so the flag and the validity are
// both set by hand afterwards. A non-empty address counts as valid at once, which lets the group
// pass even when the field is hidden.
void ActivationDialog::FillServerField(wxTextCtrl* field, const std::wstring& address) {
    field->ChangeValue(address);
    if (!address.empty()) field->MarkDirty();
    fields_[field].valid = !address.empty();
    field->Show(IsServerFieldShown());
}

wxPanel* ActivationDialog::BuildActivationPage(wxWindow* parent) {
    wxPanel* page = MakePage(parent, _("Activate app"));
    wxSizer* sizer = page->GetSizer();
    const std::wstring address = ResolveServerAddress();

    activationServer_ =
        MakeField(page, wxID_ANY, _("Server address"),
                  _("Enter your server address e.g. ") + L"https://pbx.example.com");
    // The entry sets the group first, as FillServerField changes only the valid part of it.
    fields_[activationServer_] = {0, false};
    FillServerField(activationServer_, address);
    if (address.empty()) activationServer_->Show();
    serverCheck_ = MakeIcon(page, kCheckIcon);
    serverCheck_->Hide();
    auto* serverRow = new wxBoxSizer(wxHORIZONTAL);
    serverRow->Add(activationServer_, 0, wxALIGN_CENTRE_VERTICAL);
    serverRow->Add(serverCheck_, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 6);
    // Reserves the space of the check mark, so that the row keeps room for it.
    serverRow->SetItemMinSize(serverCheck_, 20, 20);
    sizer->Add(serverRow, 0, wxBOTTOM, 8);

    number_ = MakeField(page, wxID_ANY, _("Number with country code or username"),
                        _("Enter mobile number with country code, e.g. ") + L"+46701234567" +
                            _(", or username, e.g. ") + L"alice@example.com");
    fields_[number_] = {0, false};
    numberIcon_ = MakeIcon(page, kEmptyIcon);
    auto* numberRow = new wxBoxSizer(wxHORIZONTAL);
    numberRow->Add(number_, 0, wxALIGN_CENTRE_VERTICAL);
    numberRow->Add(numberIcon_, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 6);
    sizer->Add(numberRow, 0, wxBOTTOM, 8);

    code_ = MakeField(page, wxID_ANY, _("Activation code"),
                      _("Enter received activation code e.g. ") + L"123456");
    // Replaces the general limit set by MakeField. code_ gets no entry in fields_: its own
    // handlers switch the Activate button directly.
    code_->SetMaxLength(kCodeLength);
    codeIcon_ = MakeIcon(page, kEmptyIcon);
    codeRow_ = new wxBoxSizer(wxHORIZONTAL);
    codeRow_->Add(code_, 0, wxALIGN_CENTRE_VERTICAL);
    codeRow_->Add(codeIcon_, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 6);
    sizer->Add(codeRow_, 0, wxBOTTOM, 8);
    // Hiding the row through the sizer hides code_ and its icon too, which puts the page in its
    // number stage.
    sizer->Hide(codeRow_);

    getCode_ = new wxButton(page, kGetCodeId, _("&Get activation code"), wxDefaultPosition,
                            wxDefaultSize, 0, wxDefaultValidator, "button");
    // Stays off until the address and the number are both valid. An address filled in from the
    // settings already is, so then the number alone is awaited.
    getCode_->Disable();
    activate_ = new wxButton(page, kActivateId, _("&Activate"), wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "button");
    activate_->Hide();
    // Holds one button at a time. activate_ is a child of the page but belongs to no sizer until
    // ShowCodeRow swaps it in.
    buttonRow_ = new wxBoxSizer(wxHORIZONTAL);
    buttonRow_->Add(getCode_);
    sizer->Add(buttonRow_, 0, wxBOTTOM, 12);

    resendCode_ = MakeLink(
        page, _("Resend code"), [this] { OnResendCode(); }, false);
    toLogin_ = MakeLink(
        page, _("Login with username and password"),
        [this] {
            ShowStatus(signin::kBannerNone);
            ShowPage(kLoginPage);
        },
        false);
    activationHelp_ = MakeLink(
        page, _("Help"), [this] { OnHelp(); }, false);
    for (LinkButton* link : {resendCode_, toLogin_, activationHelp_})
        sizer->Add(link, 0, wxBOTTOM, 4);

    // Both fields share handlers, which find the field from the event and its minimum from
    // MinimumLength. Keys, cuts and pastes need separate handling because each changes the length
    // in its own way.
    for (wxTextCtrl* field : {activationServer_, number_}) {
        field->Bind(wxEVT_CHAR, &ActivationDialog::OnActivationFieldChar, this);
        field->Bind(wxEVT_TEXT_CUT, &ActivationDialog::OnActivationFieldCut, this);
        field->Bind(wxEVT_TEXT_PASTE, &ActivationDialog::OnActivationFieldPaste, this);
    }
    for (wxButton* button : {getCode_, activate_}) {
        button->Bind(wxEVT_CHAR, &ActivationDialog::OnActivationFieldChar, this);
        BindTab(button, kActivationPage);
    }
    code_->Bind(wxEVT_CHAR, &ActivationDialog::OnCodeChar, this);
    code_->Bind(wxEVT_TEXT_CUT, &ActivationDialog::OnCodeCut, this);
    code_->Bind(wxEVT_TEXT_PASTE, &ActivationDialog::OnCodePaste, this);
    return page;
}

wxPanel* ActivationDialog::BuildLoginPage(wxWindow* parent) {
    wxPanel* page = MakePage(parent, _("Login"));
    wxSizer* sizer = page->GetSizer();
    const std::wstring address = ResolveServerAddress();

    loginServer_ = MakeField(page, kLoginServerId, _("Server address"),
                             _("Enter your server address e.g. ") + L"https://pbx.example.com");
    fields_[loginServer_] = {1, false};
    FillServerField(loginServer_, address);
    sizer->Add(loginServer_, 0, wxBOTTOM, 8);

    // The dialog's own copy of a value wins over the general one. For L"/server/user-name" it
    // reads L"/activationdlg/server/user-name" first and falls back to the key as given.
    const auto stored = [this](const wchar_t* key) {
        return services_.settings.GetString(std::wstring(L"/activationdlg") + key,
                                            services_.settings.GetString(key, L""));
    };
    userName_ = MakeField(page, kUserNameId, _("Username"),
                          _("Enter your username, e.g. ") + L"alice@example.com");
    password_ = MakeField(page, kPasswordId, _("Password"), _("Enter your password"),
                          wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    for (auto [field, key] :
         {std::pair{userName_, L"/server/user-name"}, std::pair{password_, L"/server/user-pwd"}}) {
        const std::wstring text = stored(key);
        // ChangeValue matters here: SetValue would raise a text event, and OnLoginText would then
        // use login_, which is made further down.
        field->ChangeValue(text);
        if (!text.empty()) field->MarkDirty();
        fields_[field] = {1, !text.empty()};
        sizer->Add(field, 0, wxBOTTOM, 8);
    }

    login_ = new wxButton(page, kLoginId, _("&Login"), wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, "button");
    login_->Disable();
    loginIcon_ = MakeIcon(page, kEmptyIcon);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    buttonRow->Add(login_, 0, wxALIGN_CENTRE_VERTICAL);
    buttonRow->Add(loginIcon_, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 6);
    sizer->Add(buttonRow, 0, wxBOTTOM, 12);

    resetPassword_ = MakeLink(
        page, _("Click to reset"), [this] { OnResetPassword(); }, true);
    resetPassword_->Hide();
    toActivation_ = MakeLink(
        page, _("Activate with code"),
        [this] {
            ShowStatus(signin::kBannerNone);
            ShowPage(kActivationPage);
        },
        true);
    toActivation_->Show(services_.appSettings.UseActivation());
    loginHelp_ = MakeLink(
        page, _("Help"), [this] { OnHelp(); }, true);
    for (LinkButton* link : {resetPassword_, toActivation_, loginHelp_})
        sizer->Add(link, 0, wxBOTTOM, 4);

    for (wxWindow* control :
         std::initializer_list<wxWindow*>{loginServer_, userName_, password_, login_})
        control->Bind(wxEVT_CHAR, &ActivationDialog::OnLoginFieldChar, this);
    BindTab(login_, kLoginPage);
    return page;
}

// ---- Shared steps ---------------------------------------------------------------------------

std::wstring ActivationDialog::ResolveServerAddress() const {
    // A configured activation host outranks anything stored. After it come the address last used
    // in this dialog and then the general server address; the result is empty when none of them is
    // set.
    const std::wstring host = services_.appSettings.GetActivationHost();
    if (!host.empty()) return host;
    return services_.settings.GetString(L"/activationdlg/server/address",
                                        services_.settings.GetString(L"/server/address", L""));
}

// With a configured host the user has no address to enter, so the field is hidden. A host given on
// the command line is the exception and stays visible.
bool ActivationDialog::IsServerFieldShown() const {
    return services_.appSettings.GetActivationHost().empty() ||
           services_.appSettings.IsActivationHostFromCommandLine();
}

// Drops the verdict of the check and returns only the normalised address. Callers run BeginRequest
// first, which has already turned down a visible field with a bad address.
std::wstring ActivationDialog::ServerUrl(wxTextCtrl* field) const {
    std::wstring url;
    signin::NormaliseServerUrl(FieldText(field), url);
    return url;
}

// A hidden field passes unchecked, since the user could not correct it. For a visible one, a false
// result means the banner already gives the reason, and the caller just stops.
bool ActivationDialog::CheckServer(wxTextCtrl* field) {
    if (!field->IsShown()) return true;
    std::wstring url;
    switch (signin::NormaliseServerUrl(FieldText(field), url)) {
        case signin::ServerUrlCheck::kValid: return true;
        case signin::ServerUrlCheck::kNotTls: ShowStatus(signin::kBannerPlainHttp); return false;
        case signin::ServerUrlCheck::kMalformed:
            ShowStatus(signin::kBannerMalformedAddress);
            return false;
    }
    return false;
}

// The banner's single entry point: it sets the code, colour, icon and text together so that they
// agree.
void ActivationDialog::ShowStatus(int code) {
    status_ = code;
    const bool failure = signin::IsFailureBanner(code);
    const Palette palette = Palette::Current();
    wxColour colour = palette.Surface(L"info-background-ok", kOkBackground);
    std::wstring icon = L"info_icon.png";
    if (code == signin::kBannerNone) {
        colour = BrandingColour();
        icon = kEmptyIcon;
    } else if (failure) {
        colour = palette.Surface(L"info-background-fail", kFailBackground);
        icon = L"sms_fail.png";
    }
    banner_->SetBackgroundColour(colour);
    // The status's colour is the failure's red, as readable on each banner colour.
    bannerText_->SetForegroundColour(palette.Ink(L"info-foreground-fail", kFailForeground, colour));
    bannerIcon_->SetBitmap(Image(icon));
    // A code without a text changes the colour and icon but leaves the previous text in both the
    // label and statusText_.
    if (const auto text = signin::BannerText(code)) {
        statusText_ = *text;
        bannerText_->SetLabel(statusText_);
    }
    // Wrapping comes after the label is set, because it breaks the current text into lines. A
    // client width of 780 wraps at 730. Fit then takes the height of the wrapped text, and the
    // layout makes room for it.
    bannerText_->Wrap(GetClientSize().GetWidth() - kBannerWrapMargin);
    banner_->Fit();
    Relayout();
    ORLISK_LOG(channel, orlisk::sev::debug)
        << L"ActivationDialog::ShowStatus: " << code << L" " << statusText_;
}

// page_ is set first because Relayout picks the page to lay out by it. The page being left keeps
// its field contents, so switching back and forth loses nothing typed.
void ActivationDialog::ShowPage(int page) {
    page_ = page;
    if (ResolveServerAddress().empty()) {
        for (wxTextCtrl* field : {activationServer_, loginServer_}) {
            field->Show();
            ParkFocus();
            Relayout();
        }
    }
    resendCode_->Hide();
    toLogin_->Enable();
    if (page == kLoginPage) {
        loginServer_->Show(IsServerFieldShown() || ResolveServerAddress().empty());
        toActivation_->Enable();
        activate_->Hide();
        login_->Show();
        loginPage_->Show();
        activationPage_->Hide();
        // Stored credentials were filled in without text events, so the button's state is worked
        // out here from the lengths. A user name of three characters keeps it off even if the
        // other two fields are long enough.
        login_->Enable(loginServer_->GetValue().length() >= kServerMinimum &&
                       userName_->GetValue().length() >= kUserNameMinimum &&
                       password_->GetValue().length() >= kPasswordMinimum);
    } else {
        // IsShown gives the control's own flag, not its visibility on screen, so it stays true
        // while the whole page is hidden. A user who visits the login page while waiting for a
        // code therefore returns to the code stage.
        const bool codeSent = code_->IsShown();
        activate_->Show(codeSent);
        if (codeSent) resendCode_->Enable();
        resendCode_->Show(codeSent);
        login_->Hide();
        loginPage_->Hide();
        activationPage_->Show();
    }
    ParkFocus();
    Relayout();
}

// The page is laid out on its own because showing or hiding a control inside it need not change
// its size, and the dialog's layout alone would then leave its children where they are.
void ActivationDialog::Relayout() {
    if (wxWindow* page = page_ == kLoginPage ? loginPage_ : activationPage_) page->Layout();
    Layout();
    Refresh();
}

wxPanelTabEx* ActivationDialog::SlotIcon(int slot) const {
    switch (slot) {
        case kNumberSlot: return numberIcon_;
        case kCodeSlot: return codeIcon_;
        default: return loginIcon_;
    }
}

// Each slot has its own icon, frame number and timer, so throbbers in different slots do not
// disturb one another. Every start needs a StopBusy for the same slot on each way out of the
// request.
void ActivationDialog::StartBusy(int slot) {
    busyFrames_[slot] = 1;
    SlotIcon(slot)->SetBitmap(Image(L"throbber_small_1.png"));
    busyTimers_[slot] =
        std::make_unique<mdl::AsyncExec>([this, slot] { Tick(slot); }, kBusyFrameMs, true);
}

void ActivationDialog::Tick(int slot) {
    // Frames run from 1 to 12: frame 11 gives 11 % 12 + 1 = 12, and frame 12 gives 12 % 12 + 1 =
    // 1.
    busyFrames_[slot] = busyFrames_[slot] % kBusyFrames + 1;
    SlotIcon(slot)->SetBitmap(
        Image(L"throbber_small_" + std::to_wstring(busyFrames_[slot]) + L".png"));
    busyTimers_[slot] =
        std::make_unique<mdl::AsyncExec>([this, slot] { Tick(slot); }, kBusyFrameMs, true);
}

// Only a tick arms the next one, so dropping the pending timer ends the animation.
void ActivationDialog::StopBusy(int slot) {
    SlotIcon(slot)->SetBitmap(Image(kEmptyIcon));
    busyTimers_[slot].reset();
}

// ---- Sign-in with user name and password ----------------------------------------------------

void ActivationDialog::OnPasswordEnter(wxCommandEvent& event) {
    // Enter obeys the same conditions as the button. Since OnLogin disables the button, a second
    // Enter during a sign-in starts nothing.
    if (login_->IsShown() && login_->IsEnabled()) OnLogin(event);
}

// Stores the credentials and then starts the account, whose outcome arrives in OnUserAccountEvent.
// The button stays disabled until EndLoginAttempt, which each failure path calls.
void ActivationDialog::OnLogin(wxCommandEvent&) {
    if (!BeginRequest(loginServer_, kLoginSlot)) return;
    login_->Disable();
    Relayout();
    StoreCredentials(ServerUrl(loginServer_), FirstLineTrimmed(userName_),
                     FirstLineTrimmed(password_));
    // A locked keyring kept the password from being stored (and no second key is made beside
    // the one in it): signing in would only fail later for want of a password.
    if (services_.security && services_.security->IsKeyringLocked()) {
        ORLISK_LOG(channel, orlisk::sev::error)
            << L"ActivationDialog::OnLogin: the keyring is locked; the password was not stored";
        ShowStatus(signin::kBannerKeyringLocked);
        EndLoginAttempt();
        return;
    }
    const std::shared_ptr<mdl::UserAccount> account = account_.lock();
    // With no account left to sign in to, storing the credentials was all there was to do, and the
    // dialog ends as a success.
    if (!account) {
        StopBusy(kLoginSlot);
        Finish(wxID_OK);
        return;
    }
    // Connected before SignIn, so that an event raised during the call is not missed.
    accountConnection_ = account->ConnectOnEvent(
        [this](std::shared_ptr<mdl::UserAccountEvent> event) { OnUserAccountEvent(event); });
    try {
        account->SignIn();
    } catch (const std::exception& e) {
        // Handled like a refused sign-in, so that the throbber stops and the button comes back.
        ORLISK_LOG(channel, orlisk::sev::error) << L"ActivationDialog::OnLogin: " << e.what();
        ShowStatus(signin::kBannerLoginFailed);
        EndLoginAttempt();
    }
}

// Each value goes under two keys, the general one and this dialog's copy, because the login page
// prefers the copy when it is built again. The stored activation record is emptied, as this
// sign-in goes by password.
void ActivationDialog::StoreCredentials(const std::wstring& address, const std::wstring& userName,
                                        const std::wstring& password) {
    mdl::SettingsChangeSet changes(services_.settings, 1);
    changes.SetString(L"/server/device-activation-info", L"");
    changes.SetString(L"/server/address", address);
    changes.SetString(L"/activationdlg/server/address", address);
    // An empty name or password is not written, so the stored one stays in place.
    if (!userName.empty()) {
        changes.SetString(L"/server/user-name", userName);
        changes.SetString(L"/activationdlg/server/user-name", userName);
    }
    if (!password.empty()) {
        changes.SetString(L"/server/user-pwd", password);
        changes.SetString(L"/activationdlg/server/user-pwd", password);
    }
}

// May run several times per sign-in. ClassifyAccountEvent weighs the event together with any
// failure of the remote settings and tells whether to wait, finish or report; the remote failure
// is passed on only when there is one.
void ActivationDialog::OnUserAccountEvent(const std::shared_ptr<mdl::UserAccountEvent>& event) {
    const std::shared_ptr<mdl::UserAccount> account = account_.lock();
    const mdl::IRemoteSettingsManager* remote =
        account ? account->GetRemoteSettingsManager() : nullptr;
    const signin::AccountOutcome outcome = signin::ClassifyAccountEvent(
        event->type, event->details.get(),
        remote && remote->HasFailure() ? remote->GetFailure() : nullptr);
    switch (outcome.kind) {
        // Not an outcome yet: the connection, the throbber and the disabled button stay as they
        // are for the next event.
        case signin::AccountOutcome::Kind::kWait: return;
        case signin::AccountOutcome::Kind::kSignedIn: {
            StopBusy(kLoginSlot);
            accountConnection_.reset();
            mdl::SettingsChangeSet changes(services_.settings, 1);
            changes.SetInt(L"/general/last-login-attempt-successful", 1);
            Finish(wxID_OK);
            return;
        }
        case signin::AccountOutcome::Kind::kFailed: break;
    }
    ORLISK_LOG(channel, orlisk::sev::info)
        << L"ActivationDialog::OnUserAccountEvent: sign-in failed, event " << event->type;
    // The link stays on the page through later attempts until OnResetPassword hides it.
    if (outcome.showResetLink) resetPassword_->Show();
    ShowStatus(outcome.banner);
    EndLoginAttempt();
}

// The common end of a locked keyring, an exception from SignIn and a failed sign-in. It leaves the
// banner alone, so the caller sets that itself. The account connection is dropped so that the
// sign-out that follows does not report back here.
void ActivationDialog::EndLoginAttempt() {
    StopBusy(kLoginSlot);
    login_->Enable();
    // The disabled button took the keyboard with it: the user retypes the password at once.
    password_->SetFocus();
    password_->SelectAll();
    {
        mdl::SettingsChangeSet changes(services_.settings, 1);
        changes.SetInt(L"/general/last-login-attempt-successful", 0);
    }
    accountConnection_.reset();
    // Not from inside the account's own notification.
    signOutTimer_ = std::make_unique<mdl::AsyncExec>([this] { SignOutAccount(); }, 0, true);
    Relayout();
}

// EndModal may only be called while the dialog runs its modal loop, hence the test.
void ActivationDialog::Finish(int result) {
    if (IsModal()) {
        EndModal(result);
        return;
    }
    // Shown without a modal loop (embedded or under test): the result waits for the owner.
    SetReturnCode(result);
    Hide();
}

// Runs later from a timer, so the account may have gone in the meantime and is locked afresh.
void ActivationDialog::SignOutAccount() {
    if (const std::shared_ptr<mdl::UserAccount> account = account_.lock())
        account->SignOut(mdl::SignOutReason::kUserRequest);
}

// Uses the address in the settings, not the one in the field: OnLogin stored it before the attempt
// that made this link appear.
void ActivationDialog::OnResetPassword() {
    std::wstring address;
    try {
        // Called without a default, so a missing key arrives as an exception. A missing or an
        // empty address leaves the link in place and opens nothing.
        address = services_.settings.GetString(L"/server/address");
    } catch (const std::exception& e) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"ActivationDialog::OnResetPassword: no server address: " << e.what();
        return;
    }
    if (address.empty()) return;
    OpenInDefaultBrowser(address + L"/forgot-pwd");
    resetPassword_->Hide();
    Relayout();
}

// Sends an ordinary menu command. A wxDialog does not pass command events up to its parent window,
// so the handler has to be bound to the dialog itself or to the application.
void ActivationDialog::OnHelp() {
    wxCommandEvent help(wxEVT_MENU, kHelpCommandId);
    help.SetEventObject(this);
    ProcessWindowEvent(help);
}

// ---- Activation by SMS code -----------------------------------------------------------------

bool ActivationDialog::BeginRequest(wxTextCtrl* server, int slot) {
    // The check goes first, so a bad address leaves its own banner standing and no throbber
    // running. Only a request that really starts clears the previous status.
    if (!CheckServer(server)) return false;
    ShowStatus(signin::kBannerNone);
    StartBusy(slot);
    Relayout();
    return true;
}

// Turns a member function into a slot for the manager. Reports of any status but completion are
// ignored, so the member runs with final results only.
mdl::IDeviceActivationManager::StatusSlot ActivationDialog::WhenCompleted(
    void (ActivationDialog::*done)(long httpStatus, long resultCode)) {
    return
        [this, done](mdl::IDeviceActivationManager&, mdl::IDeviceActivationManager::Status status,
                     long httpStatus, long resultCode) {
            if (status == mdl::IDeviceActivationManager::StatusCompleted)
                (this->*done)(httpStatus, resultCode);
        };
}

void ActivationDialog::OnGetActivationCode(wxCommandEvent&) {
    if (!BeginRequest(activationServer_, kNumberSlot)) return;
    const std::wstring url = ServerUrl(activationServer_);
    mdl::SettingsChangeSet changes(services_.settings, 1);
    changes.SetString(L"/server/address", url);
    changes.SetString(L"/activationdlg/server/address", url);
    // Signing in by code needs no password, so the credentials of an earlier login are emptied.
    // Both copies must go, because the login page falls back from one to the other.
    for (const wchar_t* key : {L"/server/user-name", L"/activationdlg/server/user-name",
                               L"/server/user-pwd", L"/activationdlg/server/user-pwd"})
        changes.SetString(key, L"");
    // Connected before the request is made, so that its completion finds the slot in place.
    codeRequestConnection_ =
        manager_->ConnectRequestCodeStatus(WhenCompleted(&ActivationDialog::OnCodeRequestDone));
    manager_->RequestActivationCode(url, FirstLineTrimmed(number_),
                                    services_.settings.GetString(L"/server/instance"), kDeviceType);
}

// Moves the activation page between its stages by switching the code row and the button together.
// Callers lay the page out afterwards.
void ActivationDialog::ShowCodeRow(bool show) {
    wxSizer* page = activationPage_->GetSizer();
    page->Show(codeRow_, show, true);
    if (show) {
        // Replace needs the outgoing button to be in the row and does nothing if it is not, so a
        // second call with the same argument leaves the row as it is.
        buttonRow_->Replace(getCode_, activate_);
        getCode_->Hide();
        activate_->Show();
    } else {
        buttonRow_->Replace(activate_, getCode_);
        activate_->Hide();
        getCode_->Show();
    }
}

// On success the page moves on to code entry; on failure it stays at number entry. The banner
// comes last in both cases, so its layout pass covers all the changes made above it.
void ActivationDialog::OnCodeRequestDone(long httpStatus, long resultCode) {
    StopBusy(kNumberSlot);
    const int banner = signin::CodeRequestBanner(httpStatus, resultCode);
    if (banner == signin::kBannerCodeSent) {
        ShowCodeRow(true);
        ParkFocus();
        Relayout();
        // Off until the code field's handlers find a code of the right length.
        activate_->Disable();
        // The code belongs to this address and number, and OnActivateDevice reads both fields
        // again. They stay locked until OnResendCode opens them, so they cannot change in between.
        activationServer_->Disable();
        number_->Disable();
        if (activationServer_->IsShown()) serverCheck_->Show();
        numberIcon_->SetBitmap(Image(kCheckIcon));
        resendCode_->Show();
        ParkFocus();
        Relayout();
    } else if (banner == signin::kBannerWrongUserOrNumber) {
        getCode_->Disable();
        number_->SetValue(wxEmptyString);
        number_->DiscardEdits();
        // Text set by the program passes none of the key, cut and paste handlers that keep this
        // flag, so it has to be cleared along with the text.
        fields_[number_].valid = false;
    } else if (httpStatus == 0 && activationServer_->IsShown()) {
        // Zero is no HTTP status, so there is no answer to back the check mark beside the address.
        serverCheck_->Hide();
    }
    ShowStatus(banner);
}

// Takes address and number from their disabled fields, which still hold their values, and adds the
// code. The result arrives in OnDeviceActivationDone.
void ActivationDialog::OnActivateDevice(wxCommandEvent&) {
    if (!BeginRequest(activationServer_, kCodeSlot)) return;
    activationConnection_ =
        manager_->ConnectActivateStatus(WhenCompleted(&ActivationDialog::OnDeviceActivationDone));
    manager_->Activate(ServerUrl(activationServer_), FirstLineTrimmed(number_),
                       services_.settings.GetString(L"/server/instance"), kDeviceType,
                       FirstLineTrimmed(code_), false);
}

void ActivationDialog::OnDeviceActivationDone(long httpStatus, long resultCode) {
    StopBusy(kCodeSlot);
    const int banner = signin::ActivationBanner(httpStatus, resultCode);
    // Success takes both the absence of an error and an activation record in the manager. The
    // record is what gets stored, so without one there is nothing to sign in with later.
    if (banner == signin::kBannerNone && manager_->HasActivationInfo()) {
        codeIcon_->SetBitmap(Image(kCheckIcon));
        {
            mdl::SettingsChangeSet changes(services_.settings, 1);
            changes.SetString(L"/server/device-activation-info",
                              mdl::SerializeDeviceActivationInfo(manager_->GetActivationInfo()));
        }
        Finish(wxID_OK);
        return;
    }
    if (banner == signin::kBannerInvalidCode && code_->IsShown()) {
        // Clearing the field by program raises no key event, so the button is switched off here.
        activate_->Disable();
        code_->SetValue(wxEmptyString);
        code_->DiscardEdits();
    }
    // A result with neither an error nor a record ends up here with kBannerNone and is shown as a
    // failed login, so the user is not left without a message.
    ShowStatus(banner == signin::kBannerNone ? signin::kBannerLoginFailed : banner);
}

// Sends no request itself. It unlocks the fields, empties the code and goes back to number entry,
// where the user can correct the number and press the Get activation code button again.
void ActivationDialog::OnResendCode() {
    ShowStatus(signin::kBannerNone);
    if (activationServer_->IsShown()) activationServer_->Enable();
    numberIcon_->SetBitmap(Image(kEmptyIcon));
    number_->Enable();
    code_->SetValue(wxEmptyString);
    code_->DiscardEdits();
    // Switches the stage. When a code was sent, code_ is shown, so this passes false: the row
    // disappears, getCode_ returns, and the link hides itself below.
    ShowCodeRow(!code_->IsShown());
    ParkFocus();
    Relayout();
    if (resendCode_->IsShown()) {
        resendCode_->Hide();
    } else {
        resendCode_->Enable();
        resendCode_->Show();
    }
}

// Follows settings that change while the dialog is open; other names are ignored.
void ActivationDialog::OnAppSettingChanged(const std::wstring& name) {
    if (name == L"general/activationHost") {
        const std::wstring address = ResolveServerAddress();
        if (address.empty()) return;
        // The address is now dictated from outside, so both fields are filled, marked valid and
        // locked. The flag is set by hand because ChangeValue raises no text event.
        for (wxTextCtrl* field : {loginServer_, activationServer_}) {
            field->ChangeValue(address);
            field->SetHint(address);
            fields_[field].valid = true;
            field->Show(services_.appSettings.IsActivationHostFromCommandLine());
            field->Disable();
        }
        Relayout();
    } else if (name == L"general/useActivation") {
        toActivation_->Show(services_.appSettings.UseActivation());
        Relayout();
    }
}

void ActivationDialog::OnActivate(wxActivateEvent& event) {
    if (event.GetActive()) ParkFocus();
    // Lets the toolkit do its own work on activation.
    event.Skip();
}

// ---- Field rules ----------------------------------------------------------------------------

int ActivationDialog::MinimumLength(const wxWindow* field) const {
    // Fields not named here, which means code_, fall through to the code length.
    if (field == activationServer_ || field == loginServer_) return kServerMinimum;
    if (field == number_) return kNumberMinimum;
    if (field == userName_) return kUserNameMinimum;
    if (field == password_) return kPasswordMinimum;
    return kCodeLength;
}

// A control without an entry counts as invalid. Using find keeps the question from adding an
// entry, which would then take part in AllFieldsValid.
bool ActivationDialog::IsFieldValid(wxWindow* field) const {
    const auto found = fields_.find(field);
    return found != fields_.end() && found->second.valid;
}

// Hidden fields count too, which is why FillServerField marks a preset address valid. A group
// without fields is valid.
bool ActivationDialog::AllFieldsValid(int group) const {
    for (const auto& [field, state] : fields_) {
        if (state.group == group && !state.valid) return false;
    }
    return true;
}

void ActivationDialog::EnableIfFieldsValid(wxButton* button, int group) {
    button->Enable(AllFieldsValid(group));
}

// Returns true when the key needs no more work from the caller. The arrows are skipped first, so
// the caret still moves, but they change no text and so no validity.
bool ActivationDialog::HandleCommonKey(wxKeyEvent& event, int page) {
    switch (event.GetKeyCode()) {
        case WXK_TAB:
            Navigate(page, static_cast<wxWindow*>(event.GetEventObject()), !event.ShiftDown());
            return true;
        // Swallowed without Skip, so no space can be typed into the fields that use this.
        case WXK_SPACE: return true;
        case WXK_LEFT:
        case WXK_RIGHT: event.Skip(); return true;
        default: return false;
    }
}

// A character event comes before the field changes its text, so the validity must be foretold from
// the key and the present state. With three characters in the number field and a minimum of four,
// the key now pressed decides. The final Skip lets the character in.
void ActivationDialog::OnActivationFieldChar(wxKeyEvent& event) {
    TooltipsOff tooltips;
    const int keyCode = event.GetKeyCode();
    if (keyCode == WXK_LEFT || keyCode == WXK_RIGHT) tooltips.restore = false;
    if (HandleCommonKey(event, kActivationPage)) return;
    auto* field = dynamic_cast<wxTextCtrl*>(static_cast<wxWindow*>(event.GetEventObject()));
    // The page's buttons share this handler for Tab and have no text to judge.
    if (field == nullptr) return;
    long from = 0, to = 0;
    field->GetSelection(&from, &to);
    const signin::FieldKey key{.kind = KindOf(keyCode),
                               .modified = field->IsModified(),
                               .length = static_cast<int>(field->GetValue().length()),
                               .selectionLength = static_cast<int>(to - from),
                               .caretAtEnd = field->GetInsertionPoint() >= field->GetLastPosition(),
                               .minimum = MinimumLength(field)};
    const bool filled = signin::IsFilledAfterKey(key);
    fields_[field] = {0, filled};
    // The check mark belonged to the address before this key, so it goes when the address is
    // edited.
    if (filled && field == activationServer_ && field->IsShown()) serverCheck_->Hide();
    EnableIfFieldsValid(getCode_, 0);
    Relayout();
    event.Skip();
}

// Runs before the text is removed, so it works out what will be left. Cutting nine of the twelve
// characters in L"+46701234567" leaves three, under the minimum of four, and the field turns
// invalid. A cut only shortens, so it never makes a field valid.
void ActivationDialog::OnActivationFieldCut(wxClipboardTextEvent& event) {
    auto* field = static_cast<wxTextCtrl*>(event.GetEventObject());
    long from = 0, to = 0;
    field->GetSelection(&from, &to);
    if (static_cast<long>(field->GetValue().length()) - (to - from) < MinimumLength(field))
        fields_[field].valid = false;
    EnableIfFieldsValid(getCode_, 0);
    event.Skip();
}

// Stands in for the control's own paste, so that the text can be cleaned first. Callers do not
// skip the event, or the raw text would go in as well. A false result means the field was not
// changed.
bool ActivationDialog::PasteCleaned(wxTextCtrl* field) {
    field->SetFocus();
    if (!wxTheClipboard->Open()) return false;
    wxTextDataObject data;
    const bool hasText =
        wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data);
    // Closed before the result is looked at, so both outcomes release the clipboard for other
    // programs.
    wxTheClipboard->Close();
    if (!hasText) return false;
    // Inserts at the caret and replaces a selection, as an ordinary paste does.
    field->WriteText(signin::RemoveSpaces(data.GetText().ToStdWstring()));
    field->MarkDirty();
    return true;
}

void ActivationDialog::OnActivationFieldPaste(wxClipboardTextEvent& event) {
    auto* field = static_cast<wxTextCtrl*>(event.GetEventObject());
    if (!PasteCleaned(field)) return;
    // The text is already in the field, so unlike the key and cut handlers this one can simply
    // measure it.
    fields_[field].valid = static_cast<int>(field->GetValue().length()) >= MinimumLength(field);
    EnableIfFieldsValid(getCode_, 0);
}

// Handles Tab itself and does not use the shared key rules, as this field takes a narrower set of
// keys.
void ActivationDialog::OnCodeChar(wxKeyEvent& event) {
    TooltipsOff tooltips;
    const int keyCode = event.GetKeyCode();
    if (keyCode == WXK_TAB) {
        Navigate(kActivationPage, code_, !event.ShiftDown());
        return;
    }
    const bool accepted = (keyCode >= '0' && keyCode <= '9') || keyCode == '+' ||
                          keyCode == WXK_BACK || keyCode == WXK_DELETE ||
                          keyCode == WXK_NUMPAD_DELETE;
    // Returning without Skip drops the key, so letters, spaces and the arrows do nothing in this
    // field.
    if (!accepted) return;
    // The length is the one before the key takes effect, so the key's kind goes with it: with five
    // characters present, a digit and a backspace lead to different results.
    activate_->Enable(signin::EnablesActivateAfterKey(static_cast<int>(code_->GetValue().length()),
                                                      KindOf(keyCode)));
    Relayout();
    event.Skip();
}

// Judges the length left after the cut. Cutting one of six digits leaves five and switches the
// button off.
void ActivationDialog::OnCodeCut(wxClipboardTextEvent& event) {
    long from = 0, to = 0;
    code_->GetSelection(&from, &to);
    if (static_cast<long>(code_->GetValue().length()) - (to - from) < kCodeLength)
        activate_->Disable();
    event.Skip();
}

void ActivationDialog::OnCodePaste(wxClipboardTextEvent&) {
    if (!PasteCleaned(code_)) return;
    // Needs the exact length. Three digits pasted into an empty field leave the button off; three
    // more pasted after them turn it on.
    activate_->Enable(code_->GetValue().length() == kCodeLength);
}

// Leaves the validity to OnLoginText, which sees the text after the change and so has nothing to
// foretell.
void ActivationDialog::OnLoginFieldChar(wxKeyEvent& event) {
    TooltipsOff tooltips;
    const int keyCode = event.GetKeyCode();
    if (keyCode == WXK_LEFT || keyCode == WXK_RIGHT) tooltips.restore = false;
    if (HandleCommonKey(event, kLoginPage)) return;
    Relayout();
    event.Skip();
}

// Covers typing, cutting and pasting alike, since each ends in a text event. Tabs are taken out
// before the length is measured, so they cannot help a field reach its minimum.
void ActivationDialog::OnLoginText(wxCommandEvent& event) {
    TooltipsOff tooltips;
    auto* field = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
    if (field == nullptr) return;
    const std::wstring text = FieldText(field);
    const std::wstring cleaned = signin::RemoveTabs(text);
    if (cleaned != text) {
        const bool modified = field->IsModified();
        // ChangeValue avoids a second text event, which would enter this handler again. It also
        // clears the modified flag, which is therefore put back.
        field->ChangeValue(cleaned);
        if (modified) field->MarkDirty();
    }
    fields_[field] = {1, static_cast<int>(cleaned.length()) >= MinimumLength(field)};
    EnableIfFieldsValid(login_, 1);
    Relayout();
}

// Moves the focus to the next usable control of the page's ring and wraps at its ends. It does
// nothing if the start is not in the ring or no control qualifies.
void ActivationDialog::Navigate(int page, wxWindow* from, bool forward) {
    const std::vector<wxWindow*>& ring = rings_[page];
    // A page is not in its own ring, so its current main button stands in as the starting point.
    if (from == activationPage_) from = getCode_->IsShown() ? getCode_ : activate_;
    if (from == loginPage_) from = login_;
    const auto found = std::find(ring.begin(), ring.end(), from);
    if (found == ring.end()) return;
    const auto size = static_cast<std::ptrdiff_t>(ring.size());
    const std::ptrdiff_t start = found - ring.begin();
    // With eight entries and number_ at index 1, forward tries 1, 2 and so on to 7, then 0;
    // backward tries 0, 7, 6 and so on down to 1. Adding size keeps the backward index from going
    // negative.
    for (std::ptrdiff_t step = 0; step < size; ++step) {
        const std::ptrdiff_t at =
            forward ? (start + step) % size : (start - 1 - step + size) % size;
        wxWindow* candidate = ring[static_cast<std::size_t>(at)];
        // Forward begins at the starting control itself, which is passed over because it has the
        // focus. In the number stage with getCode_ disabled, Tab from number_ also passes indexes
        // 2 to 5 and reaches toLogin_ at 6.
        if (candidate == FindFocus() || !candidate->CanAcceptFocusFromKeyboard() ||
            !candidate->IsShownOnScreen() || !candidate->IsEnabled())
            continue;
        candidate->SetFocus();
        if (auto* text = dynamic_cast<wxTextCtrl*>(candidate)) text->SetInsertionPointEnd();
        return;
    }
}

// Puts each caret at the end of its text and leaves the focus on the version panel, outside every
// field. The order matters: the panel must come last to keep the focus. Null pointers are passed
// over.
void ActivationDialog::ParkFocus() {
    for (wxTextCtrl* field : {activationServer_, number_, loginServer_, userName_, password_}) {
        if (field == nullptr) continue;
        field->SetFocus();
        field->SetInsertionPointEnd();
    }
    if (versionPanel_) versionPanel_->SetFocus();
}

}  // namespace gui
