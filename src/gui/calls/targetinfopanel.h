#pragma once

#include <functional>
#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <wx/panel.h>

#include <boost/signals2/connection.hpp>

class wxBoxSizer;
class wxStaticBitmap;
class wxStaticTextEx;

namespace mdl {
class HttpVcardFetcher;
class IHttpAccount;
class IHttpRequest;
class IRemoteSettings;
class IUserAccount;
class IVcardCache;
class SubscribeCacheImpl;
class SubscribingIndividualContact;
struct ContactInfo;
namespace contact {
class IContactManager;
class ServerContactDocument;
}  // namespace contact
}  // namespace mdl

namespace gui {

class LinkButton;
class TargetInfoPanelDelegate;
class TextEditControl;

// Who is at the other end of a call, inside the call's row: the party's photo, presence image,
// name, activity with its end time and note, and below them the details of the party's vCard.
// Given the party's address once, it asks the server for the party's contact document (which
// names the photo version), takes the photo from the account's cache or downloads it, downloads
// the vCard and watches the party's presence. Every server path and query value built from the
// address is escaped. Each reply replaces its predecessor. GUI thread.
class TargetInfoPanel : public wxPanel {
public:
    // What the panel reaches of the signed-in account; each may be null (that part then stays
    // empty), and each must outlive the panel.
    struct Services {
        mdl::contact::IContactManager* contacts = nullptr;
        mdl::IVcardCache* cache = nullptr;
        mdl::IHttpAccount* http = nullptr;
        mdl::IUserAccount* account = nullptr;
        // The server's base address ("/server/address").
        std::function<std::wstring()> serverAddress;
        // The provisioned SIP domain.
        std::function<std::wstring()> domain;
        // The API ticket of the contact services.
        std::function<std::wstring()> contactTicket;
        std::function<std::shared_ptr<const mdl::IRemoteSettings>()> remoteSettings;
    };

    TargetInfoPanel(wxWindow* parent, TargetInfoPanelDelegate* delegate, Services services,
                    wxWindowID id = wxID_ANY);
    ~TargetInfoPanel() override;

    // The party's address text ("sip:", a name-address or a bare id); only the first call counts.
    void SetTarget(const std::string& target);
    bool SetBackgroundColour(const wxColour& colour) override;

    // The party id of an address text: what follows the first "sip:", up to "<", ">" or a
    // blank; a text without "sip:" whole.
    static std::wstring PartyIdOf(const std::wstring& target);
    // The party's vCard address at the server; empty for an empty id.
    static std::wstring BuildVcardUrl(const std::wstring& serverAddress, const std::wstring& domain,
                                      const std::wstring& partyId, const std::wstring& ticket);
    // The party's photo address for a version; empty unless both are given.
    static std::wstring BuildPhotoUrl(const std::wstring& serverAddress, const std::wstring& id,
                                      const std::wstring& version);

    // What the panel shows, for its owner's tests and accessibility.
    const std::wstring& GetPartyId() const { return partyId_; }
    std::wstring GetDisplayedName() const;
    // The name the party's server card gives; empty until it has come or when it gives none.
    std::wstring GetCardName() const;
    std::wstring GetActivityText() const;
    std::wstring GetNoteText() const;
    bool IsVcardLoaded() const { return vcardLoaded_; }
    // The bytes of the photo on show; empty for the default picture.
    const std::string& GetPhotoBytes() const { return photoBytes_; }
    bool HasDetails() const { return details_ != nullptr; }

    static constexpr int kPhotoSize = 40;  // [pixels]
    // Shorter ids are no users of the system.
    static constexpr std::size_t kShortestPartyId = 6;

private:
    void CreateLayout();
    void RequestContactDocument();
    void OnContactDocument(long status,
                           const std::shared_ptr<mdl::contact::ServerContactDocument>& document);
    void SubscribePresence();
    void LoadPhoto(const std::wstring& id, const std::wstring& version);
    void OnPhotoDone(const std::wstring& address, long status);
    void ShowPhoto();
    void LoadVcard(const std::wstring& partyId);
    void OnVcardReceived(long status);
    void UpdateDetails();
    std::wstring GetDisplayName() const;
    void OnPresenceDocumentChanged();
    void UpdateStatus();
    void UpdateNote();
    void Relayout();

    TargetInfoPanelDelegate* delegate_;
    Services services_;
    bool targetSet_ = false;
    wxBitmap fallbackStatus_;
    wxBoxSizer* mainSizer_ = nullptr;
    wxBoxSizer* rowSizer_ = nullptr;
    wxBoxSizer* detailsSizer_ = nullptr;
    wxStaticBitmap* photo_ = nullptr;
    wxStaticBitmap* status_ = nullptr;
    wxStaticTextEx* name_ = nullptr;
    LinkButton* activity_ = nullptr;
    TextEditControl* note_ = nullptr;
    std::wstring partyId_;
    std::shared_ptr<wxEvtHandler> details_;
    std::shared_ptr<mdl::ContactInfo> vcard_;
    std::unique_ptr<mdl::HttpVcardFetcher> vcardFetcher_;
    boost::signals2::scoped_connection vcardConnection_;
    bool vcardLoaded_ = false;
    std::unique_ptr<mdl::SubscribeCacheImpl> subscribeCache_;
    std::shared_ptr<mdl::SubscribingIndividualContact> contact_;
    boost::signals2::scoped_connection presenceConnection_;
    bool presenceTried_ = false;
    std::shared_ptr<mdl::contact::ServerContactDocument> document_;
    std::unique_ptr<mdl::IHttpRequest> photoRequest_;
    boost::signals2::scoped_connection photoSuccess_;
    boost::signals2::scoped_connection photoFailure_;
    std::string photoBytes_;
    boost::signals2::scoped_connection documentConnection_;
};

}  // namespace gui
