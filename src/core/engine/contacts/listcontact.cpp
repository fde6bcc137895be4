#include "engine/contacts/listcontact.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include <boost/signals2/signal.hpp>

#include "engine/core/contactinfo.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/ua/dialogs.h"
#include "sip_manager/ua/presentity.h"

namespace mdl {
namespace {

orlisk::LogChannel g_listContactChannel(L"engine");

// The presence document's contact card: its e-mail, organisation and department, and its
// numbered custom fields.
ContactInfo CardOf(const Presentity& presentity) {
    ContactInfo record;
    std::map<std::wstring, PidfField> fields;
    presentity.GetFields(fields);
    const std::pair<const wchar_t*, std::wstring ContactInfo::*> named[] = {
        {L"vCard:EMAIL", &ContactInfo::email},
        {L"vCard:Orgname", &ContactInfo::company},
        {L"vCard:Orgunit", &ContactInfo::department},
    };
    for (const auto& [id, field] : fields) {
        std::wstring value;
        field.GetValue(value);
        const auto* known = std::find_if(std::begin(named), std::end(named),
                                         [&id](const auto& entry) { return id == entry.first; });
        if (known != std::end(named))
            record.*(known->second) = value;
        else if (id.rfind(L"vCard:", 0) != 0)
            record.fields.push_back({L"orlisk:field" + id, L"", value});
    }
    return record;
}

}  // namespace

struct ListContact::Signals {
    boost::signals2::signal<void()> entryEnded;
};

struct ListContact::DialogsWatch {
    std::weak_ptr<Dialogs> dialogs;
    boost::signals2::scoped_connection updated;
    boost::signals2::scoped_connection terminated;
};

ListContact::ListContact(IContactServices* services, const RemoteId& remoteId,
                         std::shared_ptr<Presentity> presentity)
    : Contact(services, remoteId), presentity_(std::move(presentity)) {
    if (!presentity_) return;
    presentity_->AddFollower(*this);
    SetVcardUrl(presentity_->GetCard());
}

ListContact::ListContact(IContactServices* services, const RemoteId& remoteId,
                         const ContactInfo& record)
    : Contact(services, remoteId), recordState_(kCardKnown) {
    SetPackedRecord(record);
}

ListContact::~ListContact() {
    if (presentity_) presentity_->RemoveFollower(*this);
    DropDialogs();
}

std::shared_ptr<Presentity> ListContact::GetPresentity() { return presentity_; }

std::weak_ptr<Dialogs> ListContact::GetDialogs() {
    return dialogsWatch_ ? dialogsWatch_->dialogs : std::weak_ptr<Dialogs>();
}

const RemoteId& ListContact::GetEntryRemoteId() const { return GetRemoteId(); }

ContactInfo* ListContact::GetContactInfo(ContactInfoLevel level) {
    if (level != kBasicInfo && level != kFullInfo) return nullptr;
    if (recordState_ == kCardKnown) return Record().get();
    if (level == kBasicInfo) {
        RequestBasicInfo();
        return Record().get();
    }
    if (recordState_ == kNothingKnown && presentity_) {
        if (ContactInfo* cached = CachedCard()) return cached;
        if (recordState_ == kCardKnown) return nullptr;  // the picture is on its way
    }
    RequestVcard();
    return nullptr;
}

ContactInfo* ListContact::CachedCard() {
    const std::wstring cacheId = CacheId();
    ORLISK_LOG(g_listContactChannel, orlisk::sev::trace)
        << L"Getting cached vCard for " << cacheId << L" with url " << GetVcardUrl();
    if (!TakeCachedCard(cacheId)) return nullptr;
    recordState_ = kCardKnown;
    // Without its picture the record waits for the announcement that follows the picture.
    return TakeCachedPicture(cacheId) ? Record().get() : nullptr;
}

void ListContact::RequestVcard() {
    if (!presentity_ || GetVcardUrl().empty() || IsFetchingCard()) return;
    const std::wstring cacheId = CacheId();
    FetchCard(cacheId, [this, cacheId] {
        ORLISK_LOG(g_listContactChannel, orlisk::sev::trace)
            << L"Writing cached vCard for " << cacheId << L" with url " << GetVcardUrl();
        recordState_ = kCardKnown;
    });
}

void ListContact::RequestBasicInfo() {
    if (!presentity_) return;
    SetRecord(std::make_shared<ContactInfo>(CardOf(*presentity_)));
    recordState_ = kBasicKnown;
}

void ListContact::OnSubscriptionSignal(long, const std::wstring&) {
    ReleasePresentity();
    if (signals_) signals_->entryEnded();
}

void ListContact::ReleasePresentity() {
    if (!presentity_) return;
    presentity_->RemoveFollower(*this);
    presentity_.reset();
}

void ListContact::SetDialogs(std::weak_ptr<Dialogs> dialogs) {
    DropDialogs();
    if (const auto watched = dialogs.lock()) {
        dialogsWatch_ = std::make_unique<DialogsWatch>();
        dialogsWatch_->dialogs = std::move(dialogs);
        dialogsWatch_->terminated = watched->ConnectTerminated([this](long, const std::wstring&) {
            DropDialogs();
            FireDialogsChanged();
        });
        dialogsWatch_->updated = watched->ConnectNotified([this] { FireDialogsChanged(); });
    }
    FireDialogsChanged();
}

// Runs from the watched dialogs' own signal too: the signal keeps the running slot alive.
void ListContact::DropDialogs() { dialogsWatch_.reset(); }

ListContact::Connection ListContact::ConnectEntryEnded(std::function<void()> slot) {
    if (!signals_) signals_ = std::make_unique<Signals>();
    return signals_->entryEnded.connect(std::move(slot));
}

std::wstring ListContact::CacheId() const {
    static const std::wstring kScheme = L"sip:";
    std::wstring id = GetId();
    if (const auto at = id.find(kScheme); at != std::wstring::npos) id.erase(at, kScheme.size());
    return id;
}

}  // namespace mdl
