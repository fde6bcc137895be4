/*
 * Fills a row of controls from separate chains of asynchronous replies that SetTarget starts. The
 * contact document leads to the photo and, whatever its outcome, to a single attempt at a presence
 * subscription; a presence change then asks for the document again, so a new photo version is
 * noticed. The vCard runs on its own and brings the name and the details. The callbacks capture
 * this, so their connections are members that the destructor cuts before the objects they serve.
 * Changes to what is shown end in Relayout, which also informs the delegate.
 */
#include "calls/targetinfopanel.h"

#include <exception>
#include <stdexcept>

#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "calls/targetinfopaneldelegate.h"
#include "desktop/isodatetime.h"
#include "engine/contacts/guardedrequest.h"
#include "engine/contacts/httpvcardfetcher.h"
#include "engine/contacts/icontactmanager.h"
#include "engine/contacts/servercontactdocument.h"
#include "engine/contacts/subscribecacheimpl.h"
#include "engine/core/contactinfo.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/ivcardcache.h"
#include "engine/core/remoteid.h"
#include "engine/core/subscribingindividualcontact.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/validators.h"
#include "sip_manager/ua/presentity.h"
#include "sipstack/message/nameaddr.h"
#include "toolkit/framedphoto.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/linkbutton.h"
#include "toolkit/statictextex.h"
#include "toolkit/texteditcontrol.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

orlisk::LogChannel g_targetInfoChannel(L"gui");

std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

// The named image, or an invalid bitmap when the resources lack it.
wxBitmap Png(const std::wstring& name) {
    try {
        return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
    } catch (const std::invalid_argument&) {
        return wxBitmap();
    }
}

// The value 0 stands for "not stated": "true" gives 1, "false" gives 2, and an empty text or
// "True" gives 0. UpdateStatus relies on this when it passes on whether availability is known.
int ParseTriState(const std::wstring& text) {
    return text == L"true" ? 1 : text == L"false" ? 2 : 0;
}

// Calling an unset std::function throws; here it counts as an empty text, so a service left out
// does not break the building of an address.
std::wstring Call(const std::function<std::wstring()>& get) { return get ? get() : L""; }

}  // namespace

TargetInfoPanel::TargetInfoPanel(wxWindow* parent, TargetInfoPanelDelegate* delegate,
                                 Services services, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel"),
      delegate_(delegate),
      services_(std::move(services)),
      subscribeCache_(std::make_unique<mdl::SubscribeCacheImpl>()) {
    // Must precede CreateLayout, which hands this bitmap to the status image. UpdateStatus returns
    // to it whenever no activity can be shown.
    fallbackStatus_ = Png(L"empty_stat.png");
    mainSizer_ = new wxBoxSizer(wxVERTICAL);
    rowSizer_ = new wxBoxSizer(wxHORIZONTAL);
    detailsSizer_ = new wxBoxSizer(wxHORIZONTAL);
    CreateLayout();
    mainSizer_->Add(rowSizer_, 0, wxEXPAND);
    mainSizer_->Add(0, 10, 0, wxEXPAND);
    mainSizer_->Add(detailsSizer_, 1, wxEXPAND);
    SetSizer(mainSizer_);
    Layout();
}

TargetInfoPanel::~TargetInfoPanel() {
    // Signals are cut first, so no callback that captured this can run while the requests and the
    // contact go down. The contact was obtained from the subscribe cache and is released before
    // it.
    documentConnection_.disconnect();
    presenceConnection_.disconnect();
    photoSuccess_.disconnect();
    photoFailure_.disconnect();
    vcardConnection_.disconnect();
    photoRequest_.reset();
    vcardFetcher_.reset();
    contact_.reset();
    subscribeCache_.reset();
}

void TargetInfoPanel::CreateLayout() {
    auto* images = new wxBoxSizer(wxHORIZONTAL);
    const wxBitmap noPhoto = Png(L"no_photo_icon.png");
    // Without the default picture no photo control is made and photo_ stays null, which ShowPhoto
    // checks for.
    if (noPhoto.IsOk()) {
        photo_ = new wxStaticBitmap(
            this, wxID_ANY, CreateFramedPhoto(noPhoto.ConvertToImage(), kPhotoSize, kPhotoSize),
            wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
        images->Add(photo_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM, 3);
    }
    status_ = new wxStaticBitmap(this, wxID_ANY, fallbackStatus_, wxDefaultPosition, wxDefaultSize,
                                 0, "staticBitmap");
    // The minimum size keeps the image's place in the row even when its bitmap is smaller or
    // invalid.
    status_->SetMinSize(wxSize(20, 20));
    images->Add(status_, 0, wxALIGN_CENTER | wxALL, 3);

    const wxColour background = GetParent()->GetBackgroundColour();
    auto* column = new wxBoxSizer(wxVERTICAL);
    name_ =
        new wxStaticTextEx(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, "staticTextEx");
    name_->SetBackgroundColour(background);
    column->Add(name_, 1, wxEXPAND);
    activity_ = new LinkButton(this, "", wxBORDER_NONE);
    activity_->SetBackgroundColour(background);
    activity_->SetPlain(true);
    column->Add(activity_, 1, wxEXPAND);
    note_ = new TextEditControl(this, Png(L"trans.png"), wxID_ANY, "", wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "TextEditControl");
    note_->SetFocusable(false);
    note_->SetPlaceholder(L"");
    note_->SetBackgroundColour(background);
    note_->SetEditable(false);
    column->Add(note_, 1, wxEXPAND);

    auto* text = new wxBoxSizer(wxHORIZONTAL);
    text->Add(column, 1, wxEXPAND);
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(images, 0, wxALIGN_CENTER);
    line->Add(text, 1, wxALIGN_CENTER);
    rowSizer_->Add(line, 1);
    // The row stays hidden until SetTarget accepts an id of sufficient length.
    rowSizer_->ShowItems(false);
}

std::wstring TargetInfoPanel::PartyIdOf(const std::wstring& target) {
    std::wstring id = target;
    // For example, "<sip:abc123> x" is cut after "sip:" to "abc123> x" and then at the ">" to
    // "abc123". When no end mark follows, find_first_of gives npos and substr keeps the whole
    // rest.
    if (const std::size_t sip = id.find(L"sip:"); sip != std::wstring::npos) {
        id = id.substr(sip + 4);
        id = id.substr(0, id.find_first_of(L"<> "));
    }
    return id;
}

std::wstring TargetInfoPanel::BuildVcardUrl(const std::wstring& serverAddress,
                                            const std::wstring& domain, const std::wstring& partyId,
                                            const std::wstring& ticket) {
    if (partyId.empty()) return L"";
    // The id comes from a caller's address: escaped, it stays one path segment.
    return serverAddress + L"/api/contacts/info/" + orlisk::UrlEscape(domain, true) + L"/" +
           orlisk::UrlEscape(partyId, true) + L"/vcard?t=" + orlisk::UrlEscape(ticket, true);
}

std::wstring TargetInfoPanel::BuildPhotoUrl(const std::wstring& serverAddress,
                                            const std::wstring& id, const std::wstring& version) {
    // A document without an image version thus yields an empty address, which LoadPhoto takes as
    // nothing to download.
    if (id.empty() || version.empty()) return L"";
    return serverAddress + L"/dialcraft/userphoto?id=" + orlisk::UrlEscape(id, true) + L"&ver=" +
           orlisk::UrlEscape(version, true);
}

void TargetInfoPanel::SetTarget(const std::string& target) {
    if (targetSet_) return;
    targetSet_ = true;
    const std::wstring id = PartyIdOf(orlisk::Utf8ToWideString(target));
    // With a limit of 6, "12345" leaves partyId_ empty and the row hidden, so neither document nor
    // presence is requested, while LoadVcard below still gets the short id. partyId_ has to be set
    // before RequestContactDocument, which reads it.
    if (id.size() >= kShortestPartyId) {
        partyId_ = id;
        vcard_.reset();
        rowSizer_->ShowItems(true);
    }
    RequestContactDocument();
    LoadVcard(id);
    Relayout();
}

void TargetInfoPanel::RequestContactDocument() {
    if (services_.contacts == nullptr || partyId_.empty()) {
        // No document comes, but presence still may.
        SubscribePresence();
        return;
    }
    // Runs again on presence changes; assigning to the scoped connection disconnects the one of
    // the request before.
    documentConnection_ = services_.contacts->GetServerContact(
        partyId_,
        [this](long status, std::shared_ptr<mdl::contact::ServerContactDocument> document) {
            OnContactDocument(status, document);
        });
}

void TargetInfoPanel::OnContactDocument(
    long status, const std::shared_ptr<mdl::contact::ServerContactDocument>& document) {
    // Any other outcome keeps the earlier document and photo. Presence is tried in both cases,
    // since it does not depend on the document.
    if (status == 200 && document) {
        // Compared before document_ is replaced: the document is fetched again on presence
        // changes, and an unchanged image version must not load the photo anew.
        if (!document_ || document->GetImage() != document_->GetImage())
            LoadPhoto(document->GetId(), document->GetImage());
        document_ = document;
    }
    SubscribePresence();
}

void TargetInfoPanel::SubscribePresence() {
    if (presenceTried_) return;
    // Set before the checks, so a failed attempt is not repeated either. Without the flag, each
    // document reply would subscribe again, and presence changes themselves cause such replies.
    presenceTried_ = true;
    if (services_.account == nullptr || !orlisk::IsValidEmailAddress(partyId_)) return;
    // A failure here only costs the presence part: it is logged, contact_ stays null, and photo
    // and vCard go on.
    try {
        const sip::NameAddr address(orlisk::ToNarrowString(L"sip:" + partyId_));
        contact_ =
            subscribeCache_->GetContact(*services_.account, address, mdl::RemoteId(address, false));
    } catch (const std::exception& e) {
        ORLISK_LOG(g_targetInfoChannel, orlisk::sev::info)
            << L"TargetInfoPanel::SubscribePresence: " << partyId_ << L": "
            << orlisk::Utf8ToWideString(e.what());
        return;
    }
    if (!contact_) return;
    if (const auto presentity = contact_->GetPresentity())
        presenceConnection_ =
            presentity->ConnectDocumentChanged([this] { OnPresenceDocumentChanged(); });
}

void TargetInfoPanel::LoadPhoto(const std::wstring& id, const std::wstring& version) {
    const std::wstring address = BuildPhotoUrl(Call(services_.serverAddress), id, version);
    // A cached photo is shown at once and spares the download. The cache is asked with the full
    // address, which contains the version, so a new version is a different entry to ask for.
    if (services_.cache != nullptr) {
        std::string cached = services_.cache->GetPhoto(partyId_, address);
        if (!cached.empty()) {
            photoBytes_ = std::move(cached);
            ShowPhoto();
            return;
        }
    }
    // The old request's signals are cut before it is destroyed, so its late reply cannot be taken
    // for that of the new one.
    photoSuccess_.disconnect();
    photoFailure_.disconnect();
    photoRequest_.reset();
    if (address.empty() || services_.http == nullptr) return;
    auto request = mdl::MakeGuardedRequest(*services_.http, address);
    photoSuccess_ =
        request->ConnectOnSuccess([this, address](long status) { OnPhotoDone(address, status); });
    // A failure is reported with an empty address and a status that is never positive: 404 becomes
    // -404, and 0 becomes -1. Either is enough for OnPhotoDone to reject it.
    photoFailure_ = request->ConnectOnFailure(
        [this](int, long status) { OnPhotoDone(L"", status == 0 ? -1 : -status); });
    // Stored before Get starts, because OnPhotoDone reads the body through photoRequest_ and would
    // find null if the reply came during the call.
    photoRequest_ = std::move(request);
    photoRequest_->Get();
}

void TargetInfoPanel::OnPhotoDone(const std::wstring& address, long status) {
    const bool ok = !address.empty() && status >= 200 && status < 300;
    // The body has to be copied out before the request is moved away below. A failure empties the
    // bytes, which makes ShowPhoto fall back to the default picture, and nothing is stored in the
    // cache.
    photoBytes_ = ok ? photoRequest_->GetResponseBody() : std::string();
    if (ok && services_.cache != nullptr)
        services_.cache->StorePhoto(partyId_, address, photoBytes_);
    // The request reports from inside its own signal: it goes once the loop is back.
    CallAfter([request = std::shared_ptr<mdl::IHttpRequest>(std::move(photoRequest_))] {});
    ShowPhoto();
}

void TargetInfoPanel::ShowPhoto() {
    wxImage image;
    // The stream reads photoBytes_ in place, so the bytes must stay unchanged until the image is
    // decoded. Only JPEG is accepted.
    if (!photoBytes_.empty()) {
        wxMemoryInputStream bytes(photoBytes_.data(), photoBytes_.size());
        if (!image.LoadFile(bytes, wxBITMAP_TYPE_JPEG) || !image.IsOk()) image = wxImage();
    }
    if (!image.IsOk()) {
        // Bytes that cannot be decoded are dropped too, so that empty bytes reliably mean the
        // default picture for callers of GetPhotoBytes.
        photoBytes_.clear();
        image = Png(L"no_photo_icon.png").ConvertToImage();
    }
    if (photo_ != nullptr && image.IsOk()) {
        photo_->SetBitmap(CreateFramedPhoto(image, kPhotoSize, kPhotoSize));
        Relayout();
    }
}

void TargetInfoPanel::LoadVcard(const std::wstring& partyId) {
    vcardConnection_.disconnect();
    vcardFetcher_.reset();
    const std::wstring address =
        BuildVcardUrl(Call(services_.serverAddress), Call(services_.domain), partyId,
                      Call(services_.contactTicket));
    if (address.empty() || services_.http == nullptr) return;
    vcardFetcher_ = std::make_unique<mdl::HttpVcardFetcher>(*services_.http, address);
    // Connected before Start, so that a result reported early is not missed.
    vcardConnection_ =
        vcardFetcher_->ConnectOnFinished([this](long status) { OnVcardReceived(status); });
    vcardFetcher_->Start();
}

void TargetInfoPanel::OnVcardReceived(long status) {
    if (status < 200 || status > 299) {
        vcardLoaded_ = false;
    } else {
        // The conversion may throw or return null; both count as not loaded, and the panel then
        // keeps what it shows. The response body must be read before the fetcher is moved away
        // below.
        try {
            vcard_ = std::shared_ptr<mdl::ContactInfo>(
                mdl::HttpVcardFetcher::ConvertToContactInfo(vcardFetcher_->GetResponseBody()));
            vcardLoaded_ = vcard_ != nullptr;
        } catch (const std::exception& e) {
            ORLISK_LOG(g_targetInfoChannel, orlisk::sev::warning)
                << L"TargetInfoPanel::OnVcardReceived: " << orlisk::Utf8ToWideString(e.what());
            vcardLoaded_ = false;
        }
    }
    // The fetcher reports from inside its own signal: it goes once the loop is back.
    CallAfter([fetcher = std::shared_ptr<mdl::HttpVcardFetcher>(std::move(vcardFetcher_))] {});
    if (vcardLoaded_) UpdateDetails();
}

void TargetInfoPanel::UpdateDetails() {
    if (!vcard_) return;
    name_->SetLabel(GetDisplayName());
    // The details control is made once and then kept. Without GUI services it stays null and
    // HasDetails remains false, but the name is still shown.
    if (!details_) {
        if (IGuiServices* services = GetGuiServices())
            details_ = services->CreateContactInfoControl(this, detailsSizer_, vcard_.get(), false);
    }
    Relayout();
}

std::wstring TargetInfoPanel::GetDisplayName() const {
    const std::wstring name = GetCardName();
    return name.empty() ? Tr(L"unknown") : name;
}

// The full name wins; otherwise both parts are needed. "Ann" and "Lee" give "Ann Lee", while "Ann"
// alone gives an empty text, which GetDisplayName turns into the translated "unknown".
std::wstring TargetInfoPanel::GetCardName() const {
    if (!vcardLoaded_ || !vcard_) return {};
    if (!vcard_->fullName.empty()) return vcard_->fullName;
    if (!vcard_->givenName.empty() && !vcard_->familyName.empty())
        return vcard_->givenName + L" " + vcard_->familyName;
    return {};
}

void TargetInfoPanel::OnPresenceDocumentChanged() {
    {
        // The freezer lives only in this block, so updates are released before the repaint and
        // layout that follow it.
        WindowFreezer freeze(this);
        if (contact_ && contact_->GetPresentity()) {
            RequestContactDocument();
            UpdateNote();
            UpdateStatus();
            // Has to come after UpdateStatus, whose own SetPlain call would otherwise decide.
            activity_->SetPlain(true);
            note_->SetEditable(false);
        }
    }
    Refresh();
    Relayout();
}

void TargetInfoPanel::UpdateStatus() {
    const auto presentity = contact_ ? contact_->GetPresentity() : nullptr;
    const auto settings = services_.remoteSettings ? services_.remoteSettings() : nullptr;
    if (presentity && settings && !presentity->GetActivity().empty()) {
        int availability = ParseTriState(presentity->GetAvailable());
        std::wstring name, icon, tooltip;
        // The last argument tells whether the party stated its availability: "false" parses to 2
        // and passes true, a missing value parses to 0 and passes false. When the settings do not
        // know the activity, the fallback at the end applies.
        if (settings->GetActivityInfo(presentity->GetActivity(), name, availability, icon, tooltip,
                                      true, presentity->SupportsMessaging(), presentity->IsIdle(),
                                      availability != 0)) {
            status_->SetBitmap(Png(icon));
            status_->SetToolTip(tooltip);
            std::wstring until;
            // A nonzero result means the end time could be formatted: "Lunch" with "13:00" gives
            // "Lunch until 13:00". Otherwise the name stands alone.
            const std::wstring text =
                FormatIsoDateTimeShort(presentity->GetUntil(), until) != 0
                    ? orlisk::FillPlaceholders(Tr(L"%1% until %2%"), {name, until})
                    : name;
            activity_->SetLabel(text);
            activity_->InvalidateBestSize();
            activity_->Refresh();
            activity_->SetPlain(!presentity->SupportsActivityUpdate());
            return;
        }
    }
    // Reached without a presentity, settings or an activity as well, so an activity shown earlier
    // does not linger.
    status_->SetBitmap(fallbackStatus_);
    activity_->SetLabel(L"");
    activity_->SetPlain(true);
}

void TargetInfoPanel::UpdateNote() {
    const auto presentity = contact_ ? contact_->GetPresentity() : nullptr;
    const bool editable = presentity && presentity->SupportsNoteUpdate();
    // Without a presentity the note's text is left as it is.
    if (presentity) note_->SetValue(presentity->GetNote());
    note_->SetPlaceholder(editable ? Tr(L"<Enter note>") : L"");
    note_->SetIdleToolTip(editable ? Tr(L"Click to change this person's note") : L"");
    note_->SetFocusable(false);
    note_->SetEditable(false);
}

// Works from the inside out: the panel's own sizers first, then the parent, whose layout depends
// on the panel's new size, and last the delegate, which thus sees the finished layout.
void TargetInfoPanel::Relayout() {
    Layout();
    if (GetParent() != nullptr) GetParent()->Layout();
    if (delegate_ != nullptr) delegate_->OnTargetInfoPanelUpdated(this);
}

// The texts were given a background of their own in CreateLayout, so the panel's colour has to be
// passed to them as well.
bool TargetInfoPanel::SetBackgroundColour(const wxColour& colour) {
    if (name_ != nullptr) name_->SetBackgroundColour(colour);
    if (activity_ != nullptr) activity_->SetBackgroundColour(colour);
    if (note_ != nullptr) note_->SetBackgroundColour(colour);
    return wxPanel::SetBackgroundColour(colour);
}

// Reads the control itself: empty until a vCard has loaded, and possibly the translated "unknown"
// afterwards, a substitute that GetCardName leaves out.
std::wstring TargetInfoPanel::GetDisplayedName() const { return name_->GetLabel().ToStdWstring(); }

std::wstring TargetInfoPanel::GetActivityText() const {
    return activity_->GetLabel().ToStdWstring();
}

std::wstring TargetInfoPanel::GetNoteText() const { return note_->GetValue().ToStdWstring(); }

}  // namespace gui
