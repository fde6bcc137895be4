#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/contacts/icontactlistmanager.h"
#include "toolkit/virtuallistwindow.h"

class IAppSettings;

namespace mdl {
class Contact;
class ICallControl;
class ICallManager;
class ILocalCallChannel;
class ISmsManager;
class IZiruDerManager;
class INotificationManager;
class ISettingsManager;
class RemoteId;
class UserAccount;
}  // namespace mdl

namespace sip {
class NameAddr;
}

namespace gui {

class ContactEntry;
class IImFrameManager;
class IPersonalContactFrameManager;
class IPresenceDialogs;
class ISmsFrameManager;
class ContactListEntry;
class SeparatorEntry;

// The contacts tab's list: the typed number's row, the user's server contacts ("Favourites", or
// "Contacts" while a search text is set; at most the favourites cap of them, the first by name),
// the local search's results under their own title, and the branding bar at the end. It follows
// the account's contact list manager through its signals and never fetches contacts itself.
// Each contact is an entry that lives as long as the list shows it (contact, presence entity,
// connections, presence request); row windows exist only for the entries in view. GUI thread.
class ContactListWindow : public VirtualListWindow {
public:
    struct Services {
        mdl::IContactListManager* contacts = nullptr;
        // "/general/compact-contact-list", "/general/e-mail-client".
        mdl::ISettingsManager* settings = nullptr;
        // "/general/max-favourites-size".
        const ::IAppSettings* appSettings = nullptr;
        // The provisioned activities and the requests that set a colleague's presence; none
        // leaves the presence texts plain.
        mdl::UserAccount* account = nullptr;
        // Where failures of those requests are shown.
        boost::weak_ptr<mdl::IZiruDerManager> cards{};
        mdl::INotificationManager* notices = nullptr;
        // The custom-activity dialog and the future presences; none leaves those choices out.
        IPresenceDialogs* presenceDialogs = nullptr;
        // Opens one SMS window for these recipients.
        std::function<void(const std::vector<std::shared_ptr<mdl::Contact>>&)> openGroupSms{};
        // Where the rows' calls, chats and SMS go; each may be none, and then its action is off.
        mdl::ICallManager* calls = nullptr;
        IImFrameManager* chats = nullptr;
        ISmsFrameManager* smsWindows = nullptr;
        // The SMS service; the SMS buttons show while it runs.
        mdl::ISmsManager* sms = nullptr;
        // Opens, or brings forward, the collaboration service's conversation with a colleague
        // ("user@host") in its tab; none leaves chat to the chat windows alone.
        std::function<void(const std::wstring& address)> openCollaboration{};
        // The personal contact editor, for the server rows' "edit" with personal contacts on.
        IPersonalContactFrameManager* personalContacts = nullptr;
        // Opens a page of the server's in a browser window titled as given (the edit-contacts
        // page).
        std::function<void(const std::wstring& title, const std::wstring& address)> openPage{};
        // The e-mail and SMS about the current call to a row's contact.
        struct CallInformation {
            // Whether they are offered: the user holds the attendant role, a call is in
            // progress and the messages are available. Empty: never.
            std::function<bool()> offered{};
            // The main view's current call; null without one.
            std::function<std::shared_ptr<mdl::ILocalCallChannel>()> currentCall{};
            // Composes the e-mail (`email`) or the SMS about `call` to the list's `contact`.
            std::function<void(bool email, std::shared_ptr<mdl::Contact> contact,
                               std::shared_ptr<mdl::ILocalCallChannel> call)>
                compose{};
        };
        CallInformation callInformation{};
        // Whether the list shows in the attendant view, where a transfer may go to the
        // contact's voicemail. Empty: never.
        std::function<bool()> attendantView{};
        // The time the rows' calendar indicators measure appointments against.
        std::function<std::chrono::system_clock::time_point()> now = [] {
            return std::chrono::system_clock::now();
        };
    };
    // What a contact row offers now.
    struct RowActions {
        bool call = false;
        bool chat = false;
        // The chat button's look for a contact who is away.
        bool idle = false;
        bool sms = false;
        bool intercom = false;
        std::wstring callTooltip;
        // What the chat button does, or why the chat area is grey.
        std::wstring chatTooltip;
        // While a call is being transferred: "Transfer to here", or "Place on queue" for a
        // contact on the phone when the call can camp on.
        bool transfer = false;
        bool park = false;
        // While call information is offered the row shows its e-mail and SMS areas, each with
        // its button when there is a current call and the contact has an e-mail address, or
        // takes SMS; else its placeholder.
        bool callInformation = false;
        bool emailAboutCall = false;
        bool smsAboutCall = false;
    };
    using Contacts = mdl::IContactListManager::RemoteContacts;
    // The server contacts by display name as last sorted, with the names they were sorted by.
    struct NameOrder {
        std::vector<std::pair<std::shared_ptr<mdl::RemoteListContact>, std::wstring>> named;
        Contacts sorted;
    };

    ContactListWindow(wxWindow* parent, Services services, wxWindowID id = wxID_ANY,
                      const wxPoint& position = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = 0,
                      const wxString& name = "ContactListWindow");
    ~ContactListWindow() override;

    // The contacts of the server rows to add and to remove, so that the rows show the first
    // `maximum` contacts of `all` by display name (every contact when `maximum` is 0 or less:
    // then simply `added` and `removed`). `shown` are the keys of the server rows now. With
    // `order`, contacts and names as they were last time are not sorted again.
    static void CalculateGUIChanges(const Contacts& all, const std::vector<std::wstring>& shown,
                                    const Contacts& added, const Contacts& removed,
                                    Contacts& outAdded, Contacts& outRemoved, int maximum,
                                    NameOrder* order = nullptr);
    // The key of a server contact: its address of record without scheme and port.
    static std::wstring KeyOf(const mdl::RemoteListContact& contact);

    // The contact of the current row; none when no contact row is current.
    std::shared_ptr<mdl::Contact> GetCurrentContact() const;
    // The contact of the selected row; none when no contact row is selected.
    std::shared_ptr<mdl::Contact> GetSelectedContact() const;
    // The rows' actions follow a service that came or went, a transfer that began or ended, or
    // a call that came or went.
    void RefreshContactRows();
    // Opens a mail draft to every listed contact with a known address; true when the mail
    // program was started.
    bool EmailListedContacts();
    // One SMS window for every listed contact that takes SMS.
    void SmsListedContacts();
    // One SMS window for the contacts of the section the separator leads.
    void SmsGroup(const SeparatorEntry& separator);
    // Sends the contact's new presence to the server; the answer comes back as the server's
    // next presence document, or as a failure card.
    void SetPresenceForContact(ContactEntry& entry, const std::wstring& activity, int availability,
                               const std::wstring& endTime, const std::wstring& role,
                               const std::wstring& note);

    // The row actions the entry's contact offers: calling needs no presence entity, or one whose
    // document names a preferred address; chat a row kind with chat and a contact that takes
    // messages or, with the provisioned feature "collaboration", uses the collaboration service;
    // SMS the running service and a contact that takes SMS; intercom an intercom address in the
    // document.
    RowActions GetRowActions(const ContactEntry& entry) const;
    // Calls the contact on the user's chosen device.
    void CallContact(ContactEntry& entry);
    // Calls one of the contact's numbers, for the contact.
    void CallNumber(ContactEntry& entry, const sip::NameAddr& target);
    // Opens, or raises, the chat with the contact: the collaboration service's conversation for
    // a contact who uses it while the feature "collaboration" is on, else the chat window.
    void StartChat(ContactEntry& entry);
    // Opens an SMS window to the contact, its preferred number preselected.
    void StartSms(ContactEntry& entry);
    // Calls the contact's intercom address, answered at once by the far end's device.
    void StartIntercom(ContactEntry& entry);
    // The e-mail (`email`) or SMS about the current call to the contact, when offered.
    void ComposeCallInformation(ContactEntry& entry, bool email);
    // An entry of the "Transfer to here" menu.
    struct TransferMenuItem {
        int id;
        std::wstring text;
        bool operator==(const TransferMenuItem&) const = default;
    };
    static constexpr int kTransferToVoicemailId = 1000;
    static constexpr int kFirstTransferNumberId = 1001;
    static constexpr int kLastTransferId = 1021;
    // What "Transfer to here" offers: the contact's own number (its address without one), then
    // the further numbers of its full record, then "Transfer to voicemail" where the list
    // allows it and the contact's presence entity names a user.
    std::vector<TransferMenuItem> GetTransferMenu(const ContactEntry& entry) const;
    // Transfers the call being transferred to the number, named as the contact.
    void TransferToNumber(const ContactEntry& entry, const std::wstring& number);
    // Transfers the call being transferred to the contact's voicemail, when offered.
    void TransferToVoicemail(const ContactEntry& entry);
    // Camps the call being transferred on the contact.
    void ParkOn(const ContactEntry& entry);
    // A call of this program dropped onto the contact's row, by its channel id: camped on a
    // contact on the phone, else transferred blindly. False when the id names no call of ours.
    bool DropCall(const ContactEntry& entry, const std::wstring& channelId);

    // The custom-activity dialog for the contact, preset with its presence; its OK sets the
    // contact's presence.
    void OpenCustomActivity(ContactEntry& entry);
    void OpenFuturePresences(ContactEntry& entry);

    bool IsCompact() const;
    const Services& GetServices() const { return services_; }
    // The section separators and the branding row; none while absent.
    SeparatorEntry* GetContactsSeparator() const { return contactsSeparator_; }
    SeparatorEntry* GetSearchSeparator() const { return searchSeparator_; }
    // The entry's row height may have changed (expanded or collapsed); nothing when the list
    // no longer holds it.
    void Remeasure(ListEntry* entry);

protected:
    VirtualListItem* CreateRowWindow() override;
    int GetEntryHeight(const ListEntry& entry) const override;

private:
    void OnRemoteContactsChanged(const Contacts& added, const Contacts& removed);
    void ApplyRemoteChanges(const Contacts& added, const Contacts& removed);
    void OnRemoteContactsCleared();
    void AddLocalContacts(const mdl::IContactListManager::ListContacts& contacts);
    void OnLocalContactsChanged(const mdl::IContactListManager::ListContacts& added,
                                const mdl::IContactListManager::ListContacts& removed);
    void OnDirectEntryAdded(const std::shared_ptr<mdl::Contact>& contact);
    void OnDirectEntryRemoved();
    void OnHighlightChanged(const Contacts& contacts, bool on);
    void OnCompactModeChanged();
    // The call the user is transferring; none.
    mdl::ICallControl* TransferCall() const;
    bool IsCampOnTarget(const ContactEntry& entry, mdl::ICallControl& call) const;
    // Whether the contact's chat goes to the collaboration service.
    bool ChatsThroughCollaboration(const ContactEntry& entry) const;
    // Transfers the call being transferred to `target`, bypassing the diversion as the call
    // options say, and tells the transfer's end to the application state.
    void TransferCallTo(mdl::ICallControl& call, const mdl::RemoteId& target, bool toVoicemail);
    // Tells the transfer's end to the application state.
    void TransferIssued();
    std::unique_ptr<ContactEntry> MakeEntry(int group, std::shared_ptr<mdl::Contact> contact,
                                            bool highlight);
    std::unique_ptr<SeparatorEntry> MakeSearchSeparator();
    void OnEntryChanged(ContactEntry& entry);
    void OnPresenceResult(long result);
    void ShowPresenceFailure(long status);
    // The recipients of a group SMS among `entries`.
    std::vector<std::shared_ptr<mdl::Contact>> SmsRecipients(
        const std::vector<ListEntry*>& entries) const;
    std::vector<ContactEntry*> EntriesOfGroup(int group) const;

    Services services_;
    SeparatorEntry* contactsSeparator_ = nullptr;
    SeparatorEntry* searchSeparator_ = nullptr;
    ContactEntry* directEntry_ = nullptr;
    int remoteCount_ = 0;
    int localCount_ = 0;
    bool highlight_ = false;
    // Each presence change asks for the favourites again; most leave members and names be.
    NameOrder nameOrder_;
    // Row heights by layout, measured on a row window of their own.
    mutable std::map<int, int> heights_;
    mutable VirtualListItem* probe_ = nullptr;
    std::vector<mdl::IContactListManager::Connection> managerConnections_;
    boost::signals2::scoped_connection smsRunning_;
    std::vector<std::shared_ptr<boost::signals2::scoped_connection>> transferConnections_;
    std::vector<std::shared_ptr<boost::signals2::scoped_connection>> callConnections_;
    std::shared_ptr<boost::signals2::scoped_connection> compactConnection_;
};

// Whether a transfer may go to a contact's voicemail: in the attendant view (`attendantView`)
// with the user setting "/configuration/transferToVoicemail" on.
bool IsTransferToVoicemailAllowed(bool attendantView, const mdl::ISettingsManager* settings);

}  // namespace gui
