#include "toolkit/userinfopopup.h"

#include <stdexcept>

#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <boost/format.hpp>

#include "desktop/windowplacement.h"
#include "engine/core/contact.h"
#include "engine/core/contactinfo.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "toolkit/guiservices.h"

namespace gui {

namespace {

// Checked before the window exists: a pop-up that cannot tell its opener must not open.
wxWindow* RequireCallback(wxWindow* parent, const std::function<void()>& onClose) {
    if (!onClose) throw std::invalid_argument("UserInfoPopup: the close callback is empty");
    return parent;
}

// The tooltip background, as the pop-up looks like a large tooltip; GTK themes draw tooltips dark
// (Adwaita: nearly black), where the black detail texts could not be read: then the window
// background.
wxColour Background() {
    const wxColour tooltip = wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK);
    constexpr int kLight = 128;
    if (tooltip.GetLuminance() * 255 >= kLight) return tooltip;
    return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
}

}  // namespace

wxBEGIN_EVENT_TABLE(UserInfoPopup, wxFrame)
    EVT_ACTIVATE(UserInfoPopup::OnActivate)
    EVT_MOUSE_CAPTURE_LOST(UserInfoPopup::OnMouseCaptureLost)
    EVT_MOUSE_EVENTS(UserInfoPopup::OnMouse)
    EVT_CHAR(UserInfoPopup::OnChar)
    EVT_CHAR_HOOK(UserInfoPopup::OnChar)
wxEND_EVENT_TABLE()

UserInfoPopup::UserInfoPopup(wxWindow* parent, wxWindowID id, mdl::Contact* contact,
                             std::function<void()> onClose, const wxPoint& position,
                             const wxSize& size)
    : wxFrame(RequireCallback(parent, onClose), id, wxGetTranslation("UserInfo"), position, size,
              wxBORDER_SIMPLE | wxFRAME_TOOL_WINDOW, "frame"),
      contact_(contact),
      onClose_(std::move(onClose)) {
    BuildContents();
    FitWindowOnDisplay(this);
    Show();
    // The window manager activates a window only once it is mapped: the focus given while
    // placing it did not reach it, and without activation its deactivation never comes.
    Raise();
    closeTimer_ = std::make_unique<mdl::AsyncExec>([this] { Destroy(); }, kCloseAfterMs, true);
}

UserInfoPopup::~UserInfoPopup() {
    if (HasCapture()) ReleaseMouse();
    closeTimer_.reset();
    onClose_ = nullptr;
}

void UserInfoPopup::BuildContents() {
    SetExtraStyle(0);
    SetBackgroundStyle(wxBG_STYLE_SYSTEM);
    SetBackgroundColour(Background());
    mainSizer_ = new wxBoxSizer(wxVERTICAL);
    detailsSizer_ = new wxBoxSizer(wxVERTICAL);
    record_ = contact_->GetContactInfo(mdl::Contact::kFullInfo);
    // A contact whose record is not known yet shows an empty pop-up.
    if (record_ != nullptr) {
        details_ = GetGuiServices()->CreateContactInfoControl(this, detailsSizer_, record_, false);
    }
    const std::wstring name =
        record_ == nullptr
            ? std::wstring()
            : (boost::wformat(L"%1% %2%") % record_->givenName % record_->familyName).str();
    auto* title = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   0, "staticText");
    // No mnemonics: an "&" in a name is shown as it is.
    wxString label(name);
    label.Replace("&", "&&");
    title->SetLabel(label);
    title->SetFont(title->GetFont().Bold());
    mainSizer_->Add(title, 0, wxLEFT | wxTOP, 5);
    mainSizer_->Add(detailsSizer_, 0, wxALL | wxEXPAND, 5);
    detailsSizer_->Layout();
    SetSizer(mainSizer_, true);
    mainSizer_->Layout();
    mainSizer_->Fit(this);
    CloseOnButtonRelease(this);
}

void UserInfoPopup::CloseOnButtonRelease(wxWindow* window) {
    // The event table sees the frame's own mouse events; under GTK its child windows (the
    // detail rows' panel and labels) take the clicks over them, so they report releases too.
    for (wxWindow* child : window->GetChildren()) {
        for (const auto type :
             {wxEVT_LEFT_UP, wxEVT_MIDDLE_UP, wxEVT_RIGHT_UP, wxEVT_AUX1_UP, wxEVT_AUX2_UP})
            child->Bind(type, &UserInfoPopup::OnMouse, this);
        CloseOnButtonRelease(child);
    }
}

bool UserInfoPopup::Destroy() {
    if (closing_) return true;
    closing_ = true;
    if (HasCapture()) ReleaseMouse();
    closeTimer_.reset();
    onClose_();
    return wxFrame::Destroy();
}

void UserInfoPopup::OnActivate(wxActivateEvent& event) {
    if (!event.GetActive()) Destroy();
    event.Skip();
}

void UserInfoPopup::OnMouseCaptureLost(wxMouseCaptureLostEvent&) { Destroy(); }

void UserInfoPopup::OnMouse(wxMouseEvent& event) {
    event.Skip();
    if (event.ButtonUp(wxMOUSE_BTN_ANY)) Destroy();
}

// Also the frame's character hook: under GTK the keys go to the focused child window (the
// detail rows), not to the frame.
void UserInfoPopup::OnChar(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) Destroy();
    event.Skip();
}

}  // namespace gui
