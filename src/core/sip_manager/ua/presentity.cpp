#include "sip_manager/ua/presentity.h"

#include <algorithm>

#include <boost/signals2/signal.hpp>

#include "orliskutils/textconversion.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/bodies/pidfcontents.h"
#include "sip_manager/ua/ipresentityfollower.h"
#include "sip_manager/ua/isubscription.h"

namespace mdl {
namespace {

const std::wstring kFullCollaboration = L"FULL_COLLABORATION";
const std::wstring kPartialCollaboration = L"PARTIAL_COLLABORATION";

}  // namespace

struct Presentity::Signals {
    boost::signals2::signal<void(long, const std::wstring&)> subscription;
    boost::signals2::signal<void()> documentChanged;
};

Presentity::Presentity(const sip::Uri& uri) : uri_(uri) {}

Presentity::~Presentity() = default;

std::wstring Presentity::GetName() const { return orlisk::Utf8ToWideString(name_); }

void Presentity::SetName(const std::wstring& name) { name_ = orlisk::ToNarrowString(name); }

void Presentity::SetDocument(const sip::Contents* body) {
    const auto* pidf = dynamic_cast<const PidfContents*>(body);
    if (!pidf) {
        throw ISubscription::UnknownMediaTypeException();
    }
    if (!pidf->isWellFormed()) {
        throw PidfContents::ParseException("the presence document is not well-formed");
    }
    // The text and the body's headers are not kept.
    PackedPresenceDocument document(*pidf);
    document_ = std::move(document);
    TellFollowers([](IPresentityFollower& follower) { follower.OnPresentityDocument(); });
    if (signals_) {
        signals_->documentChanged();
    }
}

Presentity::Signals& Presentity::Listeners() {
    if (!signals_) {
        signals_ = std::make_unique<Signals>();
    }
    return *signals_;
}

boost::signals2::connection Presentity::ConnectSubscriptionSignal(SubscriptionSlot slot) {
    return Listeners().subscription.connect(std::move(slot));
}

boost::signals2::connection Presentity::ConnectDocumentChanged(std::function<void()> slot) {
    return Listeners().documentChanged.connect(std::move(slot));
}

void Presentity::FireSubscriptionSignal(long code, const std::wstring& detail) {
    TellFollowers([&](IPresentityFollower& follower) {
        follower.OnPresentitySubscriptionSignal(code, detail);
    });
    if (signals_) {
        signals_->subscription(code, detail);
    }
}

void Presentity::AddFollower(IPresentityFollower& follower) { followers_.push_back(&follower); }

void Presentity::RemoveFollower(IPresentityFollower& follower) {
    const auto found = std::find(followers_.begin(), followers_.end(), &follower);
    if (found == followers_.end()) {
        return;
    }
    if (telling_ > 0) {
        *found = nullptr;
    } else {
        followers_.erase(found);
    }
}

template <class Tell>
void Presentity::TellFollowers(const Tell& tell) {
    ++telling_;
    const auto told = [this] {
        if (--telling_ == 0) {
            std::erase(followers_, nullptr);
        }
    };
    try {
        // Those that come meanwhile wait for the next change.
        const std::size_t count = followers_.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (IPresentityFollower* follower = followers_[i]) {
                tell(*follower);
            }
        }
    } catch (...) {
        told();
        throw;
    }
    told();
}

std::optional<PidfData> Presentity::Data() const {
    std::optional<PidfData> data;
    if (document_ && !document_->GetData(data.emplace())) {
        data.reset();
    }
    return data;
}

std::wstring Presentity::Text(bool (PidfData::*get)(std::wstring&) const) const {
    std::wstring text;
    if (document_) {
        document_->GetText(get, text);
    }
    return text;
}

bool Presentity::Flag(bool (PidfData::*get)(bool&) const) const {
    bool flag = false;
    if (document_) {
        document_->GetFlag(get, flag);
    }
    return flag;
}

std::wstring Presentity::GetActivity() const { return Text(&PidfData::GetActivity); }
std::wstring Presentity::GetAvailable() const { return Text(&PidfData::GetAvailable); }
std::wstring Presentity::GetUntil() const { return Text(&PidfData::GetUntil); }
std::wstring Presentity::GetNote() const { return Text(&PidfData::GetNote); }
std::wstring Presentity::GetRole() const { return Text(&PidfData::GetRole); }
std::wstring Presentity::GetCard() const { return Text(&PidfData::GetCard); }
std::wstring Presentity::GetContactStatus() const { return Text(&PidfData::GetContactStatus); }
std::wstring Presentity::GetFuturePresenceAccess() const {
    return Text(&PidfData::GetFuturePresenceAccess);
}
std::wstring Presentity::GetCollaborationCapability() const {
    return Text(&PidfData::GetCollaborationCapability);
}
bool Presentity::SupportsActivityUpdate() const { return Flag(&PidfData::GetActivityUpdatable); }
bool Presentity::SupportsNoteUpdate() const { return Flag(&PidfData::GetNoteUpdatable); }
bool Presentity::SupportsRoleUpdate() const { return Flag(&PidfData::GetRoleUpdatable); }
bool Presentity::IsAddable() const { return Flag(&PidfData::GetAddable); }
bool Presentity::IsEditable() const { return Flag(&PidfData::GetEditable); }
bool Presentity::IsRemovable() const { return Flag(&PidfData::GetRemovable); }
bool Presentity::IsInList() const { return Flag(&PidfData::GetInList); }

bool Presentity::IsCollaborationCapable() const {
    const std::optional<PidfData> data = Data();
    std::wstring capability;
    if (!data || !data->IsCollaboration() || !data->GetCollaborationCapability(capability)) {
        return false;
    }
    return capability == kFullCollaboration || capability == kPartialCollaboration;
}

bool Presentity::GetCalendarEvent(PidfData::CalendarEvent& event) const {
    const std::optional<PidfData> data = Data();
    return data && data->GetCalendarEvent(event);
}

bool Presentity::GetPreferredUri(sip::Uri& uri) const {
    const std::optional<PidfData> data = Data();
    return data && data->GetPreferredUri(uri);
}

bool Presentity::GetExchangeText(std::wstring& text) const {
    std::wstring exchange;
    if (!document_ || !document_->GetText(&PidfData::GetExchange, exchange)) {
        return false;
    }
    text = exchange.substr(0, exchange.find(L'{'));
    return true;
}

bool Presentity::GetExchangeParameters(std::wstring& parameters) const {
    std::wstring exchange;
    if (!document_ || !document_->GetText(&PidfData::GetExchange, exchange)) {
        return false;
    }
    const std::size_t open = exchange.find(L'{');
    if (open == std::wstring::npos) {
        return false;
    }
    const std::size_t close = exchange.find(L'}', open + 1);
    if (close == std::wstring::npos) {
        return false;
    }
    parameters = exchange.substr(open + 1, close - open - 1);
    return true;
}

bool Presentity::AnyTuple(bool (PidfTuple::*get)(bool&) const) const {
    if (!document_) {
        return false;
    }
    for (const auto& [id, tuple] : document_->GetTuples()) {
        bool value = false;
        if ((tuple.*get)(value) && value) {
            return true;
        }
    }
    return false;
}

bool Presentity::IsOpen() const { return AnyTuple(&PidfTuple::GetOpen); }
bool Presentity::SupportsMessaging() const { return AnyTuple(&PidfTuple::GetMessaging); }
bool Presentity::SupportsSms() const { return AnyTuple(&PidfTuple::GetSms); }

bool Presentity::IsIdle() const {
    if (!document_) {
        return false;
    }
    const auto devices = document_->GetDevices();
    bool result = true;
    bool found = false;
    for (const auto& [tupleId, tuple] : document_->GetTuples()) {
        bool messaging = false;
        std::wstring deviceId;
        if (!tuple.GetMessaging(messaging) || !tuple.GetDeviceId(deviceId)) {
            continue;
        }
        bool tupleIdle = true;
        bool tupleFound = false;
        for (const auto& [id, device] : devices) {
            std::wstring otherId;
            bool idle = false;
            if (device.GetDeviceId(otherId) && otherId == deviceId && device.GetIdle(idle)) {
                tupleIdle = tupleIdle && idle;
                tupleFound = true;
            }
        }
        if (tupleFound) {
            result = result && tupleIdle;
            found = true;
        }
    }
    return found && result;
}

bool Presentity::GetIntercomUri(sip::Uri& uri) const {
    if (!document_) {
        return false;
    }
    bool found = false;
    for (const auto& [id, tuple] : document_->GetTuples()) {
        sip::Uri contact;
        if (tuple.GetContact(contact) && contact.exists(p_intercom) &&
            contact.param(p_intercom) == "true") {
            uri = contact;
            found = true;
        }
    }
    return found;
}

bool Presentity::SupportsIntercom() const {
    sip::Uri scratch;
    return GetIntercomUri(scratch);
}

bool Presentity::GetField(const std::wstring& id, PidfField& field) const {
    if (!document_) {
        return false;
    }
    const auto fields = document_->GetFields();
    auto it = fields.find(id);
    if (it == fields.end()) {
        return false;
    }
    field = it->second;
    return true;
}

void Presentity::GetFields(std::map<std::wstring, PidfField>& fields) const {
    if (document_) {
        fields = document_->GetFields();
    }
}

}  // namespace mdl
