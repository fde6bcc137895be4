/*
 * Paints the strip and keeps the avatar in step with the user's sign-in and own card. A sign-in or
 * a changed card leads to StartAvatarLookup, which makes a new contact; UpdateAvatar shows its
 * picture once the full details are there, and until then ScheduleRetry asks again after a wait,
 * up to a limit. ForgetContact drops the timer, the connection and the contact of a lookup
 * together. The account and lookup methods use services_ unchecked, which holds because the
 * constructor connects them only when services were given.
 */
#include "presence/ziruderpanel.h"

#include <stdexcept>

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/sizer.h>

#include "engine/core/contactinfo.h"
#include "engine/core/individualcontact.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/remoteid.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "presence/ziruderwindow.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/uri.h"
#include "toolkit/framedphoto.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/staticbitmapex.h"
#include "toolkit/userinfopopup.h"

namespace gui {

namespace {

constexpr int kAvatarSize = 50;
constexpr int kPhotoSize = 40;
constexpr int kListMinHeight = 69;
constexpr int kBorder = 8;
// Width of each background bitmap [pixels].
constexpr int kTileWidth = 20;

const wxBitmap& Bitmap(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

wxBitmap DefaultPhoto() {
    const wxImage photo = Bitmap(L"unknown_contact_photo.png").ConvertToImage();
    return CreateFramedPhoto(photo, kPhotoSize, kPhotoSize);
}

// The card's picture framed as the avatar; invalid when the card has none that decodes.
wxBitmap FramedPhotoOf(const mdl::ContactInfo& record) {
    if (record.photoData.empty()) return wxBitmap();
    wxMemoryInputStream bytes(record.photoData.data(), record.photoData.size());
    wxImage image;
    // Without a stated type wxWidgets detects the format from the bytes; otherwise the type is
    // taken as a MIME type that picks the image handler.
    const bool loaded = record.photoType.empty()
                            ? image.LoadFile(bytes, wxBITMAP_TYPE_ANY)
                            : image.LoadFile(bytes, wxString(record.photoType));
    if (!loaded || !image.IsOk()) return wxBitmap();
    // A picture that cannot be framed counts as none, so UpdateAvatar falls back to the default
    // photo.
    try {
        return CreateFramedPhoto(image, kPhotoSize, kPhotoSize);
    } catch (const std::invalid_argument&) {
        return wxBitmap();
    }
}

}  // namespace

wxBEGIN_EVENT_TABLE(ZiruDerPanel, AbstractPanel)
    EVT_PAINT(ZiruDerPanel::OnPaint)
    EVT_ERASE_BACKGROUND(ZiruDerPanel::OnEraseBackground)
    EVT_SIZE(ZiruDerPanel::OnSize)
wxEND_EVENT_TABLE();

ZiruDerPanel::ZiruDerPanel(boost::weak_ptr<mdl::IZiruDerManager> manager, wxWindow* parent,
                           wxSizer* outer, int growth,
                           std::unique_ptr<IOwnPresenceServices> services)
    : AbstractPanel(parent, outer, wxHORIZONTAL, growth),
      services_(std::move(services)),
      backgroundLeft_(Bitmap(L"ziruderBg_left.png")),
      backgroundCentre_(Bitmap(L"ziruderBg_center.png")),
      backgroundRight_(Bitmap(L"ziruderBg_right.png")) {
    const wxColour appBackground =
        Palette::Current().Surface(L"app-background", wxColour(247, 247, 247));
    SetBackgroundColour(appBackground);
    list_ = new ZiruDerWindow(std::move(manager), this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              0, "ZiruDerWindow");
    avatar_ = new wxStaticBitmapEx(this, wxID_ANY, DefaultPhoto(), wxDefaultPosition,
                                   wxSize(kAvatarSize, kAvatarSize), 0, "Avatar");
    avatar_->SetBackgroundColour(appBackground);
    AddToMainSizer(avatar_, wxSizerFlags(0).CenterVertical().Border(wxLEFT, kBorder));
    AddToMainSizer(list_, wxSizerFlags(1).Expand().Border(wxTOP | wxBOTTOM | wxRIGHT, kBorder));
    SetItemMinHeight(list_, kListMinHeight);
    if (!services_) return;
    avatar_->ConnectClicked([this](int) { OnAvatarClicked(); });
    // Catches an account that is registered already. signedIn_ starts false, so for one that is
    // not, this call changes nothing.
    OnUserAccountEvent();
    accountEvents_ = services_->ConnectAccountEvent([this] { OnUserAccountEvent(); });
}

ZiruDerPanel::~ZiruDerPanel() {
    // The timer and the connections go first, as their callbacks capture this panel.
    retry_.reset();
    accountEvents_.reset();
    cardChanged_.disconnect();
    contactChanged_.disconnect();
    // The pop-up is a child of the avatar: it tells us of its end while we still exist.
    if (popup_ != nullptr) popup_->Destroy();
}

void ZiruDerPanel::OnUserAccountEvent() {
    const bool signedIn = services_->IsRegistered();
    // An account event does not say what changed. Only a turn of the registered state counts, so
    // repeated events while signed in do not restart the lookup.
    if (signedIn == signedIn_) return;
    signedIn_ = signedIn;
    if (signedIn) {
        // The account's own presence may be made anew with each sign-in.
        cardChanged_.disconnect();
        if (mdl::presence::IPersonalPresenceManager* own =
                services_->GetPersonalPresenceManager()) {
            cardChanged_ = own->ConnectCardChanged(
                [this](const std::wstring& card) { OnOwnCardChanged(card); });
            // Read before the lookup below, which hands card_ to the new contact.
            card_ = own->GetCard();
        }
        retries_ = 0;
        if (!contact_) StartAvatarLookup();
    } else {
        ForgetContact();
        card_.clear();
        ShowPhoto(DefaultPhoto());
    }
}

void ZiruDerPanel::OnOwnCardChanged(const std::wstring& card) {
    card_ = card;
    // A new card gets the full number of retries, even if the lookups for the one before had given
    // up.
    retries_ = 0;
    StartAvatarLookup();
}

void ZiruDerPanel::StartAvatarLookup() {
    // The address from the remote settings wins; the user name stands in only when that is empty.
    std::wstring user = services_->GetRemoteSettings()->GetUserAddress();
    if (user.empty()) user = services_->GetUserName();
    std::shared_ptr<mdl::IndividualContact> contact;
    try {
        const sip::Uri uri(orlisk::ToNarrowString(L"sip:" + user));
        mdl::RemoteId id(uri, L"");
        // The own identity: no message of a call may rename it.
        id.SetAsserted(true);
        contact = std::make_shared<mdl::IndividualContact>(services_->GetContactServices(),
                                                           id.GetNameAddr(), id);
    } catch (const sip::ParseException&) {
        // No usable address yet: the next sign-in or card asks again.
        ForgetContact();
        return;
    }
    ForgetContact();
    contact_ = std::move(contact);
    // Set before the details are asked for below, so that the request already knows the card.
    if (!card_.empty()) contact_->SetVcardUrl(card_);
    // Kept while the contact lives: its picture may follow its card.
    contactChanged_ = contact_->ConnectChanged([this] { UpdateAvatar(); });
    // Details already at hand are shown at once. Otherwise the change signal and the retry timer
    // both wait for them, and whichever finds them first ends the retries through UpdateAvatar.
    if (contact_->GetContactInfo(mdl::Contact::kFullInfo) != nullptr) {
        UpdateAvatar();
    } else {
        ScheduleRetry();
    }
}

void ZiruDerPanel::UpdateAvatar() {
    const mdl::ContactInfo* record = contact_->GetContactInfo(mdl::Contact::kFullInfo);
    if (record == nullptr) {
        // A change signal without full details starts the wait afresh but does not count as a
        // retry.
        ScheduleRetry();
        return;
    }
    retry_.reset();
    retries_ = 0;
    // Details without a usable picture count as loaded too: the default photo shows, and a click
    // still opens the pop-up.
    vcardLoaded_ = true;
    const wxBitmap photo = FramedPhotoOf(*record);
    ShowPhoto(photo.IsOk() ? photo : DefaultPhoto());
}

void ZiruDerPanel::ScheduleRetry() {
    vcardLoaded_ = false;
    // The first lookup is not counted. With a limit of 5, the timer starts five more, raising
    // retries_ from 1 to 5; when the sixth lookup finds nothing either, 5 >= 5 stops the timer.
    // The contact stays connected, so a late change signal can still bring the picture.
    if (retries_ >= kMaxLookupRetries) {
        retry_.reset();
        return;
    }
    retry_ = std::make_unique<mdl::AsyncExec>(
        [this] {
            // Counted first, because StartAvatarLookup may reach ScheduleRetry, which checks the
            // count. The lookup also resets retry_, the owner of this lambda, so nothing may
            // follow that call.
            ++retries_;
            StartAvatarLookup();
        },
        kLookupRetryMs, true);
}

void ZiruDerPanel::OnAvatarClicked() {
    // An open pop-up closes on a click even when no details are loaded to open a new one.
    if (popup_ != nullptr) popup_->Destroy();
    if (!contact_ || !vcardLoaded_) return;
    popup_ = new UserInfoPopup(avatar_, wxID_ANY, contact_.get(), [this] { popup_ = nullptr; });
    // The pop-up keeps its contact until it is deleted, whatever the panel looks up meanwhile.
    popup_->Bind(wxEVT_DESTROY, [keep = contact_](wxWindowDestroyEvent& event) { event.Skip(); });
}

void ZiruDerPanel::ForgetContact() {
    retry_.reset();
    // Cut together with the contact: the slot runs UpdateAvatar, which uses contact_ without a
    // check. An open pop-up holds its own share and is not affected.
    contactChanged_.disconnect();
    contact_.reset();
    vcardLoaded_ = false;
}

void ZiruDerPanel::ShowPhoto(const wxBitmap& photo) {
    avatar_->SetBitmap(photo);
    avatar_->Refresh();
}

void ZiruDerPanel::OnPaint(wxPaintEvent& event) {
    // Made before the branch, since a paint handler must create a paint DC on every path to
    // validate the area.
    wxPaintDC dc(this);
    // The skin's light strip would stand out of a dark or high-contrast window: its colour then.
    if (!Palette::Current().KeepsSkin()) {
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
        event.Skip();
        return;
    }
    const int width = GetClientSize().GetWidth();
    dc.DrawBitmap(backgroundLeft_, 0, 0, true);
    // The centre tiles may run under or past the right end, which is therefore drawn last. At a
    // width of 70 they start at 20, 40 and 60, and the right bitmap covers 50 to 70.
    for (int x = kTileWidth; x < width; x += kTileWidth)
        dc.DrawBitmap(backgroundCentre_, x, 0, true);
    dc.DrawBitmap(backgroundRight_, width - kTileWidth, 0, true);
    event.Skip();
}

void ZiruDerPanel::OnEraseBackground(wxEraseEvent& event) { event.Skip(); }

void ZiruDerPanel::OnSize(wxSizeEvent& event) {
    Layout();
    // The right bitmap's place depends on the width, so a resize repaints the whole strip and not
    // just the newly exposed part.
    Refresh();
    event.Skip();
}

}  // namespace gui
