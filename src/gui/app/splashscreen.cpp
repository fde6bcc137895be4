#include "app/splashscreen.h"

#include <wx/settings.h>
#include <wx/sizer.h>

#include "appservices/iappservices.h"
#include "engine/settings/appsettings.h"
#include "platform/asyncexec.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/staticbitmap.h"
#include "toolkit/statictext.h"

namespace {

constexpr const wchar_t* kNotice = L"Dialcraft \u00a9 Orlisk. All rights reserved.";

// The installation may leave the notice out.
bool HideNotice() {
    // Either object may be absent; the notice is then shown.
    mdl::IAppServices* services = mdl::GetAppServices();
    AppSettings* settings = services ? services->GetAppSettings() : nullptr;
    return settings != nullptr && settings->HideCopyrightInAboutBox();
}

}  // namespace

SplashScreen::SplashScreen(int displayTimeMs)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
              wxBORDER_SIMPLE | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW, kName) {
    CreateControls();
    // The main loop does not run yet at this point of start-up: paint at once.
    Show();
    Raise();
    Update();
    // Close(true) cannot be vetoed, and the frame's default close handling destroys the window, so
    // no owner has to delete it.
    closeTimer_ = std::make_shared<mdl::AsyncExec>([this] { Close(true); }, displayTimeMs, true);
}

// The timer's callback holds a plain `this`, so the timer is let go before the frame itself is
// taken apart.
SplashScreen::~SplashScreen() { closeTimer_.reset(); }

void SplashScreen::CreateControls() {
    // Fetched first because the text colour is adjusted against it.
    const wxColour background = gui::GetAppColour(L"aboutdialog-background", *wxWHITE);
    // The skin's grey on white reads at 2.9:1: as readable as the background lets it be.
    const wxColour foreground = gui::Palette::Readable(
        gui::GetAppColour(L"aboutdialog-foreground", wxColour(150, 150, 150)), background);
    SetBackgroundColour(background);
    SetForegroundColour(foreground);
    gui::IResourceLoader2& resources = gui::GetResourceLoader();

    // The controls belong to the frame as their parent and the sizers to the frame through
    // SetSizerAndFit(), so the plain `new` needs no matching delete.
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(
        new wxGenericStaticBitmap(this, wxID_ANY,
                                  resources.GetBitmap(L"about_bg_logotypes.png", wxBITMAP_TYPE_PNG),
                                  wxDefaultPosition, wxDefaultSize, 0, "staticBitmap"),
        0, wxALIGN_CENTER);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    if (!HideNotice()) {
        auto* notice = new orlisk::StaticText(this, wxID_ANY, kNotice, wxDefaultPosition,
                                              wxDefaultSize, 0, "staticText");
        notice->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Smaller());
        notice->SetBackgroundColour(background);
        notice->SetForegroundColour(foreground);
        inner->Add(notice, 0, wxALL, 5);
    }
    // Added even when the notice is hidden; an empty sizer takes up no room.
    outer->Add(inner);
    outer->Add(new orlisk::StaticBitmap(
                   this, wxID_ANY, resources.GetBitmap(L"powered_by_splash.png", wxBITMAP_TYPE_PNG),
                   wxDefaultPosition, wxDefaultSize, 0, "staticBitmap"),
               0, wxALIGN_CENTER);
    // Fits the frame to the images and text. Centring has to follow, since it uses the final size.
    SetSizerAndFit(outer);
    Centre();
}
