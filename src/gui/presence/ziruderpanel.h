#pragma once

#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include "presence/iownpresenceservices.h"
#include "toolkit/abstractpanel.h"

class wxStaticBitmapEx;

namespace mdl {
class AsyncExec;
class IZiruDerManager;
class IndividualContact;
}  // namespace mdl

namespace gui {

class UserInfoPopup;
class ZiruDerWindow;

// The status-card strip of a main view: the user's photo at the left and the list of status
// cards beside it, over the skin's strip background. Each main view makes one in its layout.
// With the own presence services the photo is the picture of the user's own card while signed
// in, and a click on it shows the card's details; without them it stays the default photo.
// A child window of the view; GUI thread only.
class ZiruDerPanel : public AbstractPanel {
public:
    // The own photo's lookups stop after this many unanswered ones, until the own card or the
    // sign-in changes.
    static constexpr int kMaxLookupRetries = 5;
    static constexpr int kLookupRetryMs = 5000;

    // `outer` and `growth` place the panel in its view as for any layout panel.
    ZiruDerPanel(boost::weak_ptr<mdl::IZiruDerManager> manager, wxWindow* parent,
                 wxSizer* outer = nullptr, int growth = wxHORIZONTAL,
                 std::unique_ptr<IOwnPresenceServices> services = nullptr);
    ~ZiruDerPanel() override;

    ZiruDerWindow* GetListWindow() const { return list_; }
    wxStaticBitmapEx* GetAvatar() const { return avatar_; }
    // The open pop-up of the own card, or null.
    UserInfoPopup* GetUserInfoPopup() const { return popup_; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnSize(wxSizeEvent& event);

    void OnUserAccountEvent();
    void OnOwnCardChanged(const std::wstring& card);
    // Asks for the own card anew: a new contact of the user's address.
    void StartAvatarLookup();
    void UpdateAvatar();
    void ScheduleRetry();
    void OnAvatarClicked();
    void ForgetContact();
    void ShowPhoto(const wxBitmap& photo);

    std::unique_ptr<IOwnPresenceServices> services_;
    wxStaticBitmapEx* avatar_;
    ZiruDerWindow* list_;
    UserInfoPopup* popup_ = nullptr;
    // Shared with an open pop-up, which shows it until the pop-up itself is gone.
    std::shared_ptr<mdl::IndividualContact> contact_;
    bool vcardLoaded_ = false;
    bool signedIn_ = false;
    std::wstring card_;
    int retries_ = 0;
    wxBitmap backgroundLeft_;
    wxBitmap backgroundCentre_;
    wxBitmap backgroundRight_;
    std::unique_ptr<mdl::AsyncExec> retry_;
    IOwnPresenceServices::Connection accountEvents_;
    boost::signals2::scoped_connection cardChanged_;
    boost::signals2::scoped_connection contactChanged_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
