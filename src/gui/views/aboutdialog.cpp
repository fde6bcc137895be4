#include "views/aboutdialog.h"

#include <wx/generic/statbmpg.h>
#include <wx/sizer.h>

#include "toolkit/centreonactivedisplay.h"
#include "toolkit/closeonescape.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/staticbitmap.h"
#include "toolkit/statictext.h"

namespace gui {

namespace {

AboutDialog* g_open = nullptr;

const wchar_t kCopyright[] =
    L"Copyright \u00A9 2026 the Dialcraft developers.\n"
    L"All rights reserved. This program is protected by copyright law\n"
    L"and international treaties.";

}  // namespace

wxBEGIN_EVENT_TABLE(AboutDialog, wxFrame)
    EVT_KILL_FOCUS(AboutDialog::OnKillFocus)
    EVT_ACTIVATE(AboutDialog::OnActivate)
    EVT_MOUSE_EVENTS(AboutDialog::OnMouse)
    EVT_DISPLAY_CHANGED(AboutDialog::OnDisplayChanged)
wxEND_EVENT_TABLE();

void AboutDialog::ShowAbout(wxWindow* parent, const Facts& facts) {
    if (g_open != nullptr) return;
    const wxString title = _("About ") + facts.applicationName;
    g_open = new AboutDialog(parent, title, facts);
    g_open->Show();
}

AboutDialog* AboutDialog::GetOpen() { return g_open; }

AboutDialog::AboutDialog(wxWindow* parent, const wxString& title, const Facts& facts)
    // GTK keeps the decorations a window was created with, so the final look is chosen here.
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
              wxBORDER_SIMPLE | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW, "AboutDialog") {
    try {
        CreateContent(facts);
    } catch (...) {
        // Not yet registered as the open window: a later command builds it afresh.
        wxFrame::Destroy();
        throw;
    }
}

AboutDialog::~AboutDialog() {
    if (g_open == this) g_open = nullptr;
}

void AboutDialog::CreateContent(const Facts& facts) {
    const wxColour background = GetAppColour(L"aboutdialog-background", wxColour(255, 255, 255));
    // The skin's grey on white reads at 2.9:1: as readable as the background lets it be.
    const wxColour foreground = Palette::Readable(
        GetAppColour(L"aboutdialog-foreground", wxColour(150, 150, 150)), background);
    SetBackgroundColour(background);
    SetForegroundColour(foreground);
    IResourceLoader2& resources = GetResourceLoader();
    const wxBitmap& logoImage = resources.GetBitmap(L"about_bg_logotypes.png", wxBITMAP_TYPE_PNG);
    const wxBitmap& poweredBy = resources.GetBitmap(L"powered_by_about.png", wxBITMAP_TYPE_PNG);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* logo = new wxGenericStaticBitmap(this, wxID_ANY, logoImage, wxDefaultPosition,
                                           wxDefaultSize, 0, "staticBitmap");
    // A plain picture keeps its mouse events; the release over it must close the window too.
    logo->Bind(wxEVT_LEFT_UP, &AboutDialog::OnMouse, this);
    outer->Add(logo, 0, wxALIGN_CENTER_HORIZONTAL);

    auto* inner = new wxBoxSizer(wxVERTICAL);
    auto* version = new orlisk::StaticText(
        this, wxID_ANY,
        _("Application version: ") + facts.applicationVersion + " [" + facts.engineVersion + "]",
        wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_MIDDLE, "staticText");
    version->SetFont(*wxNORMAL_FONT);
    version->Wrap(logo->GetSize().GetWidth() - 10);
    inner->Add(version, 0, wxLEFT, 5);
    inner->Add(1, 1);
    if (!facts.hideCopyright) {
        auto* copyright = new orlisk::StaticText(this, wxID_ANY, kCopyright, wxDefaultPosition,
                                                 wxDefaultSize, 0, "staticText");
        copyright->SetFont(*wxNORMAL_FONT);
        copyright->SetForegroundColour(foreground);
        copyright->SetBackgroundColour(background);
        inner->Add(copyright, 0, wxALL, 5);
    }
    outer->Add(inner, 0);
    outer->Add(new orlisk::StaticBitmap(this, wxID_ANY, poweredBy, wxDefaultPosition, wxDefaultSize,
                                        0, "staticBitmap"),
               0, wxALIGN_CENTER_HORIZONTAL);
    SetSizerAndFit(outer);
    CentreOnActiveDisplay(this);
    // Nothing in it takes the focus, and GTK gives keys only to a focused widget: the window's
    // own area takes it, so that Escape reaches it.
    SetCanFocus(true);
    CloseOnEscape(*this);
}

void AboutDialog::OnKillFocus(wxFocusEvent& event) {
    event.Skip();
    Destroy();
}

// GTK tells a top-level window that it lost the focus by deactivating it. Only a loss counts: a
// window shown while another takes the focus back was never active.
void AboutDialog::OnActivate(wxActivateEvent& event) {
    event.Skip();
    if (event.GetActive()) {
        active_ = true;
        SetFocus();
    } else if (active_) {
        Destroy();
    }
}

void AboutDialog::OnMouse(wxMouseEvent& event) {
    if (event.GetEventType() == wxEVT_LEFT_UP) {
        Destroy();
        return;
    }
    event.Skip();
}

void AboutDialog::OnDisplayChanged(wxDisplayChangedEvent& event) {
    event.Skip();
    CentreOnActiveDisplay(this);
}

}  // namespace gui
