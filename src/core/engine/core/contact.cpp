#include "engine/core/contact.h"

#include <utility>

#include <boost/signals2/signal.hpp>

#include "engine/core/contactinfo.h"
#include "engine/core/ivcardcache.h"
#include "engine/core/packedcontactinfo.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/urlescape.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {
namespace {

const std::wstring kAnonymous = L"Anonymous";

IVcardCache* CacheOf(IContactServices* services) {
    return services ? services->GetVcardCache() : nullptr;
}

}  // namespace

struct Contact::Signals {
    boost::signals2::signal<void()> changed;
    boost::signals2::signal<void()> dialogsChanged;
    // The name the listeners were last told of, against which the lists' later members are
    // checked.
    std::wstring shownName;
    boost::signals2::scoped_connection namesFiled;
};

Contact::Contact(IContactServices* services, const RemoteId& remoteId)
    : remoteId_(remoteId), services_(services) {
    SetVcardUrl(DeriveVcardUrl());
}

Contact::Contact(const Contact& other)
    : record_(other.record_),
      packed_(other.packed_ ? std::make_unique<const PackedContactInfo>(*other.packed_) : nullptr),
      remoteId_(other.remoteId_),
      referredBy_(other.referredBy_ ? std::make_unique<RemoteId>(*other.referredBy_) : nullptr),
      vcardUrl_(other.vcardUrl_ ? std::make_unique<const std::wstring>(*other.vcardUrl_) : nullptr),
      services_(other.services_),
      calendarState_(other.calendarState_) {}

// The fetches go first: their completions must not reach a half-destroyed contact.
Contact::~Contact() {
    cardFetch_.reset();
    pictureFetch_.reset();
}

std::shared_ptr<Presentity> Contact::GetPresentity() { return nullptr; }

ContactInfo* Contact::GetContactInfo(ContactInfoLevel) { return Record().get(); }

std::wstring Contact::GetVcardUrl() const { return vcardUrl_ ? *vcardUrl_ : std::wstring(); }

void Contact::SetVcardUrl(const std::wstring& url) {
    vcardUrl_ = url.empty() ? nullptr : std::make_unique<const std::wstring>(url);
}

std::weak_ptr<Dialogs> Contact::GetDialogs() { return {}; }

// Every row, card and window names the person through here: the peer's and the card's texts
// come with their direction controls made harmless. A name the party gives itself unasserted
// (a From display name) is anyone's to write, so the account's contact lists are asked first.
std::wstring Contact::GetDisplayName() const {
    if (remoteId_.IsAnonymous()) return kAnonymous;
    std::wstring name = TrustedName();
    if (name.empty() && services_ != nullptr) name = services_->KnownName(remoteId_);
    if (name.empty()) name = remoteId_.GetDisplayName();
    if (name.empty()) name = remoteId_.GetNumberOrAddress();
    return orlisk::NeutraliseBidiControls(std::move(name));
}

std::wstring Contact::GetOwnName() const {
    std::wstring name = TrustedName();
    return name.empty() ? remoteId_.GetDisplayName() : name;
}

std::wstring Contact::TrustedName() const {
    std::wstring name = remoteId_.IsAsserted() ? remoteId_.GetDisplayName() : std::wstring();
    return name.empty() ? RecordName() : name;
}

std::wstring Contact::GetPhoneNumber() const {
    return remoteId_.IsAnonymous() ? kAnonymous : remoteId_.GetPhoneNumber();
}

std::wstring Contact::GetNumberOrAddress() const {
    return remoteId_.IsAnonymous() ? kAnonymous : remoteId_.GetNumberOrAddress();
}

void Contact::UpdateFromMessage(const sip::SipMessage& message) {
    const RemoteId fresh(message);
    if (remoteId_.IsAsserted() && !fresh.IsAsserted()) return;
    bool changed = false;
    if (fresh != remoteId_) {
        remoteId_ = fresh;
        changed = true;
    } else {
        const RemoteId before = remoteId_;
        remoteId_.UpdateFromMessage(message);
        changed = !remoteId_.IsIdentical(before);
    }
    if (message.exists(sip::h_ReferredBy)) {
        // A referrer may withhold itself as a caller does.
        referredBy_ =
            std::make_unique<RemoteId>(RemoteId::FromCaller(message.header(sip::h_ReferredBy)));
    }
    SetVcardUrl(DeriveVcardUrl());
    if (changed) FireChanged();
}

void Contact::SetReferredBy(const RemoteId& referrer) {
    referredBy_ = std::make_unique<RemoteId>(referrer);
    FireChanged();
}

bool Contact::GetReferredBy(RemoteId& out) const {
    if (!referredBy_) return false;
    out = *referredBy_;
    return true;
}

void Contact::SetCalendarState(int state) {
    if (state == calendarState_) return;
    calendarState_ = state;
    FireChanged();
}

Contact::Connection Contact::ConnectChanged(std::function<void()> slot) {
    return Listeners().changed.connect(std::move(slot));
}

Contact::Connection Contact::ConnectDialogsChanged(std::function<void()> slot) {
    return Listeners().dialogsChanged.connect(std::move(slot));
}

const std::shared_ptr<ContactInfo>& Contact::Record() const {
    if (packed_) {
        record_ = std::make_shared<ContactInfo>(packed_->Unpack());
        packed_.reset();
    }
    return record_;
}

void Contact::SetRecord(std::shared_ptr<ContactInfo> record) {
    record_ = std::move(record);
    packed_.reset();
}

void Contact::SetPackedRecord(const ContactInfo& record) {
    packed_ = std::make_unique<const PackedContactInfo>(record);
    record_.reset();
}

std::wstring Contact::RecordName() const {
    if (packed_) return packed_->GetFullName();
    return record_ ? record_->fullName : std::wstring();
}

// A party the lists name only after its call or chat began is renamed in the windows that show
// it: they hear it as a change of the contact.
Contact::Signals& Contact::Listeners() {
    if (signals_) return *signals_;
    signals_ = std::make_unique<Signals>();
    if (services_ != nullptr) {
        signals_->shownName = GetDisplayName();
        signals_->namesFiled = services_->ConnectNamesFiled([this] {
            std::wstring name = GetDisplayName();
            if (name == signals_->shownName) return;
            signals_->shownName = std::move(name);
            FireChanged();
        });
    }
    return *signals_;
}

void Contact::FireChanged() {
    if (signals_) signals_->changed();
}

void Contact::FireDialogsChanged() {
    if (signals_) signals_->dialogsChanged();
}

std::wstring Contact::DeriveVcardUrl() const {
    if (remoteId_.GetAddress().empty() || !remoteId_.IsAsserted() || !services_) return {};
    const std::wstring base = services_->GetServerBaseUrl();
    if (base.empty()) return {};
    return base + L"/dialcraft/getvcard?id=" + orlisk::UrlEscape(remoteId_.GetAddress(), false);
}

bool Contact::TakeCachedCard(const std::wstring& cacheId) {
    IVcardCache* cache = CacheOf(services_);
    if (!cache || cacheId.empty() || !vcardUrl_) return false;
    const std::string card = cache->GetVcard(cacheId, *vcardUrl_);
    if (card.empty()) return false;
    std::unique_ptr<ContactInfo> record = services_->ReadVcard(card);
    if (!record) return false;
    SetRecord(std::move(record));
    return true;
}

bool Contact::TakeCachedPicture(const std::wstring& cacheId) {
    const std::shared_ptr<ContactInfo>& record = Record();
    if (!record || record->photoAddress.empty()) return true;
    IVcardCache* cache = CacheOf(services_);
    std::string picture = cache ? cache->GetPhoto(cacheId, record->photoAddress) : std::string();
    if (picture.empty()) {
        FetchPicture(cacheId);
        return false;
    }
    record->photoData = std::move(picture);
    return true;
}

void Contact::FetchCard(const std::wstring& cacheId, std::function<void()> taken) {
    if (!services_ || cardFetch_ || !vcardUrl_) return;
    cardFetch_ = services_->Fetch(*vcardUrl_, [this, cacheId, taken = std::move(taken)](
                                                  long status, const std::string& body) {
        const std::unique_ptr<IContactServices::IFetch> finished = std::move(cardFetch_);
        OnCard(status, body, cacheId, taken);
    });
}

void Contact::OnCard(long status, const std::string& body, const std::wstring& cacheId,
                     const std::function<void()>& taken) {
    if (status != 200) return;
    std::unique_ptr<ContactInfo> record;
    try {
        record = services_->ReadVcard(body);
    } catch (const std::exception&) {
        return;  // the reader logged it; a card that does not read changes nothing
    }
    if (!record) return;
    SetRecord(std::move(record));
    if (IVcardCache* cache = CacheOf(services_)) cache->StoreVcard(cacheId, GetVcardUrl(), body);
    if (taken) taken();
    if (record_->photoAddress.empty()) {
        FireChanged();
    } else {
        FetchPicture(cacheId);
    }
}

void Contact::FetchPicture(const std::wstring& cacheId) {
    const std::wstring address = record_->photoAddress;
    pictureFetch_.reset();
    pictureFetch_ =
        services_->Fetch(address, [this, cacheId, address](long status, const std::string& body) {
            const std::unique_ptr<IContactServices::IFetch> finished = std::move(pictureFetch_);
            if (status >= 200 && status < 300 && record_) {
                if (IVcardCache* cache = CacheOf(services_)) {
                    cache->StorePhoto(cacheId, address, body);
                }
                record_->photoData = body;
            }
            FireChanged();
        });
}

}  // namespace mdl
