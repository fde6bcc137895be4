/*
 * Composing starts at one of four entry points, which differ only in the arguments they hand to
 * Compose. Compose gathers the call's details in a record, gives the target contact a card URL
 * where needed and tries Complete at once. If the card is missing, the record waits in waiting_
 * and each change of the contact tries again, until Complete succeeds and Forget drops the record.
 * Complete fills the templates and opens the mail program or an SMS window. Separately, each
 * remote settings update replaces the card service probe, whose status sets the flag behind
 * IsAvailable.
 */
#include "chat/infomessagemanager.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <utility>

#include <wx/app.h>
#include <wx/intl.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "calls/targetinfopanel.h"
#include "chat/infomessagedefaults.h"
#include "chat/smsframemanager.h"
#include "engine/calls/icalldiversions.h"
#include "engine/contacts/httpvcardfetcher.h"
#include "engine/core/contact.h"
#include "engine/core/contactinfo.h"
#include "engine/core/icontact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/individualcontact.h"
#include "engine/core/iphonelabel.h"
#include "engine/core/iphonelabelmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/http/ihttpaccount.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/validators.h"
#include "platform/platformutils.h"

namespace gui {
namespace {

orlisk::LogChannel channel(L"gui");

std::wstring Tr(const std::wstring& text) { return wxGetTranslation(text).ToStdWstring(); }

// The search resumes behind the inserted value, so a value that holds its own placeholder is not
// expanded again and the loop ends. The placeholder must not be empty, since an empty text matches
// at every position.
void ReplaceAll(std::wstring& text, const std::wstring& placeholder, const std::wstring& value) {
    for (std::size_t at = text.find(placeholder); at != std::wstring::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

// Date and time of the call in the templates' numeric forms ("%Y%m%d" and "%H:%M").
std::pair<std::wstring, std::wstring> DateAndTime(boost::posix_time::ptime start) {
    // A call without a usable start time is dated now, because a special value has no calendar
    // fields to print.
    if (start.is_special()) start = boost::posix_time::second_clock::local_time();
    const auto date = start.date();
    const auto time = start.time_of_day();
    wchar_t day[16];
    wchar_t clock[8];
    // Year 2030, month 3, day 5 gives "20300305". The casts are needed because a variadic call
    // takes plain integers, not the date library's own types.
    std::swprintf(day, std::size(day), L"%04d%02d%02d", static_cast<int>(date.year()),
                  static_cast<int>(date.month()), static_cast<int>(date.day()));
    std::swprintf(clock, std::size(clock), L"%02d:%02d", static_cast<int>(time.hours()),
                  static_cast<int>(time.minutes()));
    // Date first, then time: Compose ties the pair to its fields in this order.
    return {day, clock};
}

// The name a call's latest diversion gives the recipient, when it may be shown.
bool DiversionName(mdl::ILocalCallChannel& call, std::wstring& name) {
    // A channel that does not implement the diversion interface counts as not diverted. On each
    // path that returns false, the name keeps what the caller put in.
    const auto* diverted = dynamic_cast<const mdl::ICallDiversions*>(&call);
    if (diverted == nullptr || diverted->GetDiversions().empty()) return false;
    const mdl::DiversionInfo& latest = diverted->GetDiversions().front();
    // Only an empty privacy value or "off" lets the name be shown; any other value, such as
    // "full", hides it.
    if (!latest.privacy.empty() && latest.privacy != L"off") return false;
    try {
        name = mdl::RemoteId(latest.divertingParty, false).GetDisplayName();
        return true;
    } catch (const std::invalid_argument& e) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"InfoMessageManager: unusable diverting party: " << e.what();
        return false;
    }
}

}  // namespace

InfoMessageManager::InfoMessageManager(Services services) : services_(std::move(services)) {
    if (services_.sms != nullptr)
        smsWindows_ = std::make_shared<SmsFrameManager>(*services_.sms, services_.settings);
    if (services_.remoteSettings != nullptr) {
        // Nothing is probed here, so available_ stays false until a settings update has started a
        // probe and that probe has been answered.
        remoteSettingsUpdated_ = services_.remoteSettings->ConnectUpdated(
            [this](const mdl::IRemoteSettings& now, const mdl::IRemoteSettings& before,
                   mdl::RemoteSettingsAction* action) {
                OnRemoteSettingsUpdated(now, before, action);
            });
    }
}

// Defaulted here and not in the header, because the unique_ptr needs the complete fetcher type to
// delete it. Messages still waiting for a card are dropped unsent with waiting_.
InfoMessageManager::~InfoMessageManager() = default;

void InfoMessageManager::ComposeEmailForCall(std::shared_ptr<mdl::Contact> recipient,
                                             std::shared_ptr<mdl::ILocalCallChannel> call) {
    Compose(Record::kEmail, true, Target::kRecipient, std::move(recipient), call);
}

void InfoMessageManager::ComposeEmailForContact(std::shared_ptr<mdl::Contact> recipient,
                                                std::shared_ptr<mdl::ILocalCallChannel> call) {
    // The list entry itself is not modified: the card is loaded into a fresh contact, through the
    // entry's own card URL if it has one.
    Compose(Record::kEmail, false, Target::kFreshKeepingCard, std::move(recipient), call);
}

void InfoMessageManager::ComposeSmsForCall(std::shared_ptr<mdl::Contact> recipient,
                                           std::shared_ptr<mdl::ILocalCallChannel> call) {
    Compose(Record::kSms, true, Target::kRecipient, std::move(recipient), call);
}

void InfoMessageManager::ComposeSmsForContact(std::shared_ptr<mdl::Contact> recipient,
                                              std::shared_ptr<mdl::ILocalCallChannel> call) {
    // Here the fresh contact gets a newly built card URL even if the entry has one, and a
    // diversion may replace the name.
    Compose(Record::kSms, true, Target::kFresh, std::move(recipient), call);
}

// Name, time and caller details are fixed in the record now, so they do not follow changes made
// while the message waits; only the target's card is read later. Without a recipient or a call
// nothing is composed.
void InfoMessageManager::Compose(Record::Kind kind, bool diversionRule, Target target,
                                 std::shared_ptr<mdl::Contact> recipient,
                                 const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    if (!recipient || !call) return;
    auto record = std::make_shared<Record>();
    record->kind = kind;
    record->manager = this;
    record->contact = recipient;
    record->recipientName = Tr(recipient->GetDisplayName());
    // The result can be ignored: without a diversion name that may be shown, the display name set
    // above stays.
    if (diversionRule) DiversionName(*call, record->recipientName);
    std::tie(record->callingDate, record->callingTime) = DateAndTime(call->GetStartTime());
    // Without a remote contact the caller fields stay empty, and Fill then replaces their
    // placeholders with nothing.
    if (const auto caller = call->GetRemoteContact()) FillCallerInfo(*record, *caller);

    if (target == Target::kRecipient) {
        // This branch changes the caller's own contact object. An existing card URL is kept only
        // if the contact also has an address.
        if (recipient->GetRemoteId().GetAddress().empty() || recipient->GetVcardUrl().empty())
            recipient->SetVcardUrl(BuildContactVcardUrl(*recipient));
    } else {
        mdl::IContactServices* cards =
            services_.account != nullptr ? services_.account->GetContactServices() : nullptr;
        auto fresh = std::make_shared<mdl::IndividualContact>(
            cards, recipient->GetRemoteId().GetNameAddr(), recipient->GetRemoteId());
        const std::wstring card = recipient->GetVcardUrl();
        fresh->SetVcardUrl(target == Target::kFreshKeepingCard && !card.empty()
                               ? card
                               : BuildContactVcardUrl(*fresh));
        record->contact = std::move(fresh);
    }

    // With the card at hand the message goes out now, and the record ends with this function
    // without entering waiting_.
    if (Complete(*record)) return;
    // Completed once, when the card has arrived; the record then goes and disconnects.
    std::weak_ptr<Record> weak = record;
    // The slot holds the record weakly because the record owns the contact; a strong reference
    // would form a cycle and keep both alive. The lock keeps the record alive while its handler
    // runs, even after Forget has erased it.
    record->contactConnection = record->contact->ConnectChanged([weak] {
        if (const auto waiting = weak.lock()) waiting->OnContactChanged();
    });
    waiting_.push_back(std::move(record));
}

void InfoMessageManager::IndividualContactTemplateInfo::OnContactChanged() {
    // Forget comes last and only on success; a change that still brings no card leaves the record
    // waiting for the next one.
    if (manager->Complete(*this)) manager->Forget(this);
}

void InfoMessageManager::Forget(const Record* record) {
    // The record may be the one whose slot runs: it stays alive until the slot returns.
    const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                    [record](const auto& r) { return r.get() == record; });
    if (found == waiting_.end()) return;
    const std::shared_ptr<Record> going = std::move(*found);
    waiting_.erase(found);
    // Disconnected by hand, since the running slot may hold the record, and with it the scoped
    // connection, beyond this function. No later change can then send the message twice.
    going->contactConnection.disconnect();
}

// A card that throws while being read is treated like a missing one, so the message waits for the
// contact's next change instead of failing.
bool InfoMessageManager::Complete(Record& record) {
    mdl::ContactInfo* info = nullptr;
    try {
        info = record.contact->GetContactInfo(mdl::Contact::kFullInfo);
    } catch (const std::exception& e) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"InfoMessageManager: the recipient's card does not read: " << e.what();
    }
    if (info == nullptr) return false;
    switch (record.kind) {
        case Record::kEmail: OpenMailto(BuildEmailQuery(*record.contact, record)); break;
        case Record::kSms:
            if (smsWindows_) smsWindows_->OpenSmsFrame(record.contact, L"", BuildSmsText(record));
            break;
    }
    return true;
}

// The caller's card is read once, as it is now. Unlike the recipient's it is not waited for: if it
// is missing or does not read, $CONTACTINFO becomes empty and the message still goes out.
void InfoMessageManager::FillCallerInfo(Record& record, mdl::IContact& caller) const {
    record.callingName = Tr(caller.GetDisplayName());
    record.callingNumber = caller.RemoteIdRef().GetPhoneNumber();
    const mdl::ContactInfo* info = nullptr;
    try {
        info = caller.GetContactInfo();
    } catch (const std::exception& e) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"InfoMessageManager: the caller's card does not read: " << e.what();
    }
    record.contactInfo = info != nullptr ? ContactInfoText(*info) : L"";
}

std::wstring InfoMessageManager::ContactInfoText(const mdl::ContactInfo& info) const {
    using Numbers = std::vector<mdl::ContactInfo::PhoneEntry>;
    std::wstring text;
    // One line per value, and none for an empty one: the label "business" and the number 100 give
    // "business: 100" and a line break.
    const auto line = [&text](const std::wstring& label, const std::wstring& value) {
        if (!value.empty()) text += label + L": " + value + L"\n";
    };
    mdl::labels::IPhoneLabelManager* labels =
        services_.phoneLabels ? services_.phoneLabels() : nullptr;
    const auto numbers = [&](const Numbers& entries, const wchar_t* kind) {
        for (const auto& entry : entries) {
            std::wstring label = Tr(kind);
            if (!entry.label.empty() && labels != nullptr) {
                // A label id the server does not publish keeps the kind word.
                if (const auto known = labels->FindLabel(entry.label)) label = known->GetName();
            }
            line(label, entry.number);
        }
    };
    numbers(info.workNumbers, L"business");
    numbers(info.homeNumbers, L"home");
    numbers(info.mobileNumbers, L"mobile");
    numbers(info.otherNumbers, L"tel");
    for (const std::wstring* email : {&info.email, &info.email2, &info.email3})
        line(Tr(L"email"), *email);
    // Fax numbers of all three kinds share the word "fax", unless a published label names an entry
    // more closely.
    for (const Numbers* faxes : {&info.workFaxNumbers, &info.homeFaxNumbers, &info.otherFaxNumbers})
        numbers(*faxes, L"fax");
    line(Tr(L"company"), info.company);
    line(Tr(L"department"), info.department);
    return text;
}

std::shared_ptr<mdl::IRemoteSettings> InfoMessageManager::Provisioned() const {
    return services_.remoteSettings != nullptr ? services_.remoteSettings->GetRemoteSettings()
                                               : nullptr;
}

// Each missing source, be it the settings, the provisioning or the ticket callback, contributes an
// empty text to the URL.
std::wstring InfoMessageManager::BuildVcardUrl(const std::wstring& id) const {
    const auto provisioned = Provisioned();
    return TargetInfoPanel::BuildVcardUrl(
        services_.settings != nullptr ? services_.settings->GetString(L"/server/address", L"")
                                      : L"",
        provisioned ? provisioned->GetDomain(L"") : L"", id,
        services_.contactTicket ? services_.contactTicket() : L"");
}

std::wstring InfoMessageManager::BuildContactVcardUrl(const mdl::Contact& contact) const {
    const mdl::RemoteId& id = contact.GetRemoteId();
    // The phone number identifies the card if there is one; the address is only the substitute.
    return BuildVcardUrl(!id.GetPhoneNumber().empty() ? id.GetPhoneNumber() : id.GetAddress());
}

// The default comes as a function, so it is translated when a message is built and not when the
// manager is made.
std::wstring InfoMessageManager::Template(const wchar_t* key, std::wstring (*fallback)()) const {
    return services_.settings != nullptr ? services_.settings->GetString(key, fallback())
                                         : fallback();
}

// The placeholders handled here must match those the template editor lists. A value that is not
// known removes its placeholder: "Regards, $YOURNAME" becomes "Regards, " while no settings are
// provisioned.
std::wstring InfoMessageManager::Fill(std::wstring text, const Record& record) const {
    const auto provisioned = Provisioned();
    ReplaceAll(text, L"$CALLINGNAME", record.callingName);
    ReplaceAll(text, L"$CALLINGNUMBER", record.callingNumber);
    ReplaceAll(text, L"$CALLINGTIME", record.callingTime);
    ReplaceAll(text, L"$CALLINGDATE", record.callingDate);
    ReplaceAll(text, L"$RECIPIENTNAME", record.recipientName);
    ReplaceAll(text, L"$CONTACTINFO", record.contactInfo);
    ReplaceAll(text, L"$YOURNAME", provisioned ? provisioned->GetDisplayName() : L"");
    return text;
}

std::wstring InfoMessageManager::MailtoRecipient(const std::wstring& address) {
    std::wstring lower = address;
    // Only the check sees the lower-case copy; the link keeps the address as the card spells it.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    if (!orlisk::IsValidEmailAddress(lower)) return L"";
    // Every "?", "&", "%" or "#" of the local part is escaped: none can start another field.
    const std::size_t at = address.rfind(L'@');
    return orlisk::UrlEscape(address.substr(0, at), true) + L"@" +
           orlisk::UrlEscape(address.substr(at + 1), true);
}

std::wstring InfoMessageManager::BuildEmailQuery(mdl::Contact& target, const Record& record) const {
    const std::wstring subject =
        Fill(Template(L"/template/email/subject", &DefaultInfoEmailSubject), record);
    const std::wstring body =
        Fill(Template(L"/template/email/message", &DefaultInfoEmailMessage), record);
    const mdl::ContactInfo* info = target.GetContactInfo(mdl::Contact::kFullInfo);
    const std::wstring to = info != nullptr ? MailtoRecipient(info->email) : L"";
    // A card without an e-mail address is no reason for a warning; only an address that was
    // refused is logged. Either way the mail opens with subject and body, and the user fills in
    // the recipient.
    if (info != nullptr && to.empty() && !info->email.empty()) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"InfoMessageManager: the recipient's e-mail address is left out: " << info->email;
    }
    // Escaping comes after filling, so an "&" in a company name or in a user's template stays text
    // and does not start another field.
    return to + L"?subject=" + orlisk::UrlEscape(subject, true) + L"&body=" +
           orlisk::UrlEscape(body, true);
}

std::wstring InfoMessageManager::BuildSmsText(const Record& record) const {
    return Fill(Template(L"/template/sms/message", &DefaultInfoSmsMessage), record);
}

// What changed does not matter: the domain in the probe's URL comes from these settings, so each
// update probes again.
void InfoMessageManager::OnRemoteSettingsUpdated(const mdl::IRemoteSettings&,
                                                 const mdl::IRemoteSettings&,
                                                 mdl::RemoteSettingsAction*) {
    ProbeVcardService();
}

void InfoMessageManager::ProbeVcardService() {
    // The old probe is disconnected before it is destroyed, so a late answer for the previous
    // settings cannot set the flag. The flag keeps its last value until the new probe answers.
    probeFinished_.disconnect();
    probe_.reset();
    if (services_.http == nullptr) return;
    // No user has the id "1": a service that answers at all says 404.
    probe_ = std::make_unique<mdl::HttpVcardFetcher>(*services_.http, BuildVcardUrl(L"1"));
    // Connected before the start, so that an answer cannot come before somebody listens.
    probeFinished_ =
        probe_->ConnectOnFinished([this](long status) { OnVcardProbeFinished(status); });
    probe_->Start();
}

void InfoMessageManager::OnVcardProbeFinished(long status) {
    // Both 200 and 404 show that the card service handled the request; 401, 500 or any other
    // status counts as unavailable.
    available_ = status == 200 || status == 404;
    // The fetcher reports from inside its own signal: it goes once the loop is back.
    wxTheApp->CallAfter([finished = std::shared_ptr<mdl::HttpVcardFetcher>(std::move(probe_))] {});
}

}  // namespace gui
