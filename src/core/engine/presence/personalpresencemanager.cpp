/*
 * Changes to the own presence leave through PresenceSetter, but the setters do not touch the kept
 * fields: those follow the documents that arrive on the subscription, which then raise the change
 * signals. A start reads the publish settings, publishes the device document and subscribes; a
 * stop takes this down but holds on to the publication, so the next start can name its entity tag.
 * Changed publish settings go through that same stop and start. A timer watches the end time,
 * because its passing must be reported even when no new document comes.
 */
#include "engine/presence/personalpresencemanager.h"

#include <sstream>
#include <stdexcept>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "engine/account/useraccount.h"
#include "engine/core/iengine.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuaservices.h"
#include "engine/core/notificationbase.h"
#include "engine/core/notificationcentre.h"
#include "engine/core/stoppablesubscription.h"
#include "engine/presence/isotime.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "platform/idledetector.h"
#include "platform/localmachine.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/bodies/pidfcontents.h"
#include "sip_manager/ua/ipresenceuac.h"
#include "sip_manager/ua/ipublicationusage.h"
#include "sip_manager/ua/ipublishuac.h"
#include "sip_manager/ua/presentitysubscription.h"

namespace mdl::presence {

namespace {

orlisk::LogChannel g_channel(L"presence");

const std::wstring kUntilNextWorkingDayFeature = L"presenceUntilNextWorkingDay";
const std::wstring kUserDisabled = L"PRESENTITY_TERMINATED_USER_DISABLED";
const std::wstring kDeviceTuple = L"1";
const std::wstring kIntercomTuple = L"2";
const std::wstring kDevice = L"3";

// A machine without a readable MAC address gets a fixed id, so the start can go on and the device
// document still has an id to carry.
std::wstring DeviceId() {
    try {
        return localmachine::GetMacAddress();
    } catch (const std::exception& e) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"PersonalPresenceManager::PersonalPresenceManager, Can't GetMacAddress, "
            << orlisk::Utf8ToWideString(e.what());
        return L"dummyId";
    }
}

// Both lines of this client are described as open for messaging and audio; just the id, the
// description and the duplex mode tell them apart.
PidfTuple Tuple(const std::wstring& id, const std::wstring& deviceId,
                const std::wstring& description, PidfTuple::Duplex duplex) {
    PidfTuple tuple(id);
    tuple.SetDeviceId(deviceId);
    tuple.SetOpen(true);
    tuple.SetMessaging(true);
    tuple.SetAudio(true);
    tuple.SetDescription(description);
    tuple.SetDuplex(duplex);
    return tuple;
}

// Anything but the two exact texts, the empty one included, means the server states no
// availability.
Availability AvailabilityOf(const std::wstring& text) {
    if (text == L"true") return Availability::Available;
    if (text == L"false") return Availability::NotAvailable;
    return Availability::None;
}

// Code 0, 481 and 504 mean the server's service node lost the subscription, unless the notifier
// ended it on purpose: starting over would only loop.
bool IsLostServer(long code, const std::wstring& reason) {
    // The reason is tested before the code: 481 with "noresource" is no lost server, while 481
    // with a reason other than these two is.
    if (reason == L"rejected" || reason == L"noresource") return false;
    return code == 0 || code == 481 || code == 504;
}

}  // namespace

// The publication as one of the service's stoppable parts. A stop removes the published state,
// except the stop of a restart for changed publish settings: that one leaves the state in place
// for the next start to take over under its entity tag, so watchers never see the device leave
// and come back, and a server that checks the tag finds it still valid.
class PublicationStop final : public IStoppable {
public:
    explicit PublicationStop(std::shared_ptr<IPublicationUsage> publication)
        : publication_(std::move(publication)) {
        // Passes on the end of a real stop, so listeners get the same signal whether the state was
        // removed or kept.
        onStopped_ = publication_->ConnectOnStopped([this](IStoppableUsage&) { stopped_(); });
    }

    // Holds for one stop only: Stop clears the flag, so a later ordinary stop removes the
    // published state again.
    void KeepStateOnNextStop() { keep_ = true; }

    void Stop() override {
        if (!keep_) {
            publication_->Stop();
            return;
        }
        keep_ = false;
        // Reports the stop at once, because the publication was not asked to end and keeps running
        // until Publish takes its state over.
        stopped_();
    }
    // Ignores the keep flag: a forced stop ends the publication in either case.
    void ForceStop() override { publication_->ForceStop(); }
    Connection ConnectOnStopped(std::function<void()> slot) override {
        // The slot stays connected for as long as the caller holds the returned handle.
        return std::make_shared<boost::signals2::scoped_connection>(
            stopped_.connect(std::move(slot)));
    }

private:
    std::shared_ptr<IPublicationUsage> publication_;
    bool keep_ = false;
    boost::signals2::signal<void()> stopped_;
    // Declared after stopped_ and therefore destroyed before it, so the slot, which uses this
    // object, is cut off while the signal still exists.
    boost::signals2::scoped_connection onStopped_;
};

PersonalPresenceManager::PersonalPresenceManager(UserAccount& account,
                                                 IdleDetectorFactory makeIdleDetector)
    : account_(account),
      makeIdleDetector_(std::move(makeIdleDetector)),
      setter_(account, account, account.GetTicketManager()),
      personDocument_(std::make_unique<PidfContents>()),
      deviceDocument_(std::make_unique<PidfContents>()) {
    // Connected once for the life of the object rather than in DoStart, so it outlasts restarts of
    // the service.
    onSetterResult_ = setter_.ConnectResult([this](long result) { OnSetPresenceResult(result); });
}

// Defined here because the header only forward-declares the types behind its unique_ptr members,
// and deleting them needs the complete types.
PersonalPresenceManager::~PersonalPresenceManager() = default;

std::shared_ptr<const IRemoteSettings> PersonalPresenceManager::Settings() const {
    return account_.GetRemoteSettingsManager()->GetRemoteSettings();
}

bool PersonalPresenceManager::UntilNextWorkingDayFeature() const {
    return Settings()->IsFeatureEnabled(kUntilNextWorkingDayFeature);
}

// The flag wins over endText_. Without it, changing just the role or note would send an empty end
// and turn "until the next working day" into an activity that never expires.
std::wstring PersonalPresenceManager::KeptEndText() const {
    return untilNextWorkingDay_ ? std::wstring(kUntilNextWorkingDay) : endText_;
}

// Uses the PUT whether or not the next-working-day feature is on. The flag takes precedence over
// `end`, and an `end` that is not a date-time, with the flag off, sends an empty end text, which
// is written as "never".
void PersonalPresenceManager::SetPresence(const std::wstring& activity, Availability availability,
                                          bool untilNextWorkingDay,
                                          const boost::posix_time::ptime& end,
                                          bool forcePremappedDiversion) {
    std::wstring endText;
    if (untilNextWorkingDay) {
        endText = kUntilNextWorkingDay;
    } else if (!end.is_not_a_date_time()) {
        endText = isotime::FormatIsoUtc(end);
    }
    PutPresence(activity, availability, endText, role_, note_, forcePremappedDiversion);
}

void PersonalPresenceManager::SetActivity(const std::wstring& activity,
                                          const std::wstring& endText) {
    // Without a set-presence address nothing is sent, and so no result signal follows either. The
    // check applies even when the PUT, which builds its own address, would be used.
    if (Settings()->GetSetPresenceUrl().empty()) return;
    PublishPresence(activity, endText, role_, note_);
}

void PersonalPresenceManager::SetActivityUntilNextWorkingDay(const std::wstring& activity,
                                                             bool untilNext) {
    if (Settings()->GetSetPresenceUrl().empty()) return;
    PublishPresence(activity, untilNext ? kUntilNextWorkingDay : L"", role_, note_);
}

void PersonalPresenceManager::SetRole(const std::wstring& role) {
    if (UntilNextWorkingDayFeature()) {
        // The PUT carries the whole presence, so the kept values go along with the new role.
        // PutPresence is called directly because PublishPresence has no availability to pass and
        // would leave the kept one out.
        PutPresence(activity_, availability_, KeptEndText(), role, note_, false);
    } else if (!Settings()->GetSetPresenceUrl().empty()) {
        PublishPresence(activity_, KeptEndText(), role, note_);
    }
}

void PersonalPresenceManager::SetNote(const std::wstring& note) {
    if (UntilNextWorkingDayFeature()) {
        PutPresence(activity_, availability_, KeptEndText(), role_, note, false);
    } else if (!Settings()->GetSetPresenceUrl().empty()) {
        PublishPresence(activity_, KeptEndText(), role_, note);
    }
}

void PersonalPresenceManager::PublishPresence(const std::wstring& activity,
                                              const std::wstring& endText, const std::wstring& role,
                                              const std::wstring& note) {
    // The feature decides the route: a PUT of the presence document, or a POST of the person
    // document to the configured address. Callers give no availability here, so the PUT leaves out
    // its `available` element.
    if (UntilNextWorkingDayFeature()) {
        PutPresence(activity, Availability::None, endText, role, note, false);
    } else {
        PostPersonDocument(activity, endText, role, note);
    }
}

void PersonalPresenceManager::PutPresence(const std::wstring& activity, Availability availability,
                                          const std::wstring& endText, const std::wstring& role,
                                          const std::wstring& note, bool forcePremappedDiversion) {
    const auto settings = Settings();
    const std::wstring owner = settings->GetUserId(L"") + L"@" + settings->GetDomain(L"");
    // Activity, role and note are all set, even when empty, so their elements are always in the
    // body. An empty role is therefore sent as an empty element, not as "unchanged".
    setter_.Put(owner, OwnPresenceFields{activity, availability, endText, role, note},
                forcePremappedDiversion);
}

void PersonalPresenceManager::PostPersonDocument(const std::wstring& activity,
                                                 const std::wstring& endText,
                                                 const std::wstring& role,
                                                 const std::wstring& note) {
    // The document is reused between posts, so the entity set by DoStart stays in it. All four
    // person values are overwritten, and nothing from an earlier post remains among them.
    PidfData* data = personDocument_->GetData();
    if (!data) data = personDocument_->NewData();
    data->SetActivity(activity);
    data->SetUntil(endText);
    data->SetNote(note);
    data->SetRole(role);
    std::ostringstream body;
    personDocument_->encodeParsed(body);
    setter_.Post(Settings()->GetSetPresenceUrl(), body.str());
}

CurrentActivity PersonalPresenceManager::GetActivity() const {
    CurrentActivity current{activity_, std::nullopt};
    // An empty end text becomes a missing value, so callers can tell "no end" without testing for
    // an empty string.
    if (!endText_.empty()) current.endText = endText_;
    return current;
}

std::vector<IdName> PersonalPresenceManager::GetRoles() const {
    std::vector<IdName> roles;
    for (const RoleInfo& role : Settings()->GetRoles()) roles.push_back({role.id, role.name});
    return roles;
}

std::vector<IdName> PersonalPresenceManager::GetActivities() const {
    std::vector<IdName> activities;
    for (const ActivityInfo& activity : Settings()->GetActivities()) {
        activities.push_back({activity.id, activity.name});
    }
    return activities;
}

PersonalPresenceManager::Connection PersonalPresenceManager::ConnectPublishResult(
    std::function<void()> slot) {
    return publishResult_.connect(std::move(slot));
}

PersonalPresenceManager::Connection PersonalPresenceManager::ConnectSetPresenceResult(
    std::function<void(long)> slot) {
    return setPresenceResult_.connect(std::move(slot));
}

PersonalPresenceManager::Connection PersonalPresenceManager::ConnectPresenceChanged(
    std::function<void()> slot) {
    return presenceChanged_.connect(std::move(slot));
}

PersonalPresenceManager::Connection PersonalPresenceManager::ConnectCardChanged(
    std::function<void(const std::wstring&)> slot) {
    return cardChanged_.connect(std::move(slot));
}

PersonalPresenceManager::Connection PersonalPresenceManager::ConnectPublicationTerminated(
    std::function<void(long)> slot) {
    return publicationTerminated_.connect(std::move(slot));
}

PersonalPresenceManager::Connection PersonalPresenceManager::ConnectSubscriptionEnded(
    std::function<void(long)> slot) {
    return subscriptionEnded_.connect(std::move(slot));
}

void PersonalPresenceManager::DoStart() {
    onSettingsUpdated_ = account_.GetRemoteSettingsManager()->ConnectUpdated(
        [this](const IRemoteSettings& newSettings, const IRemoteSettings& oldSettings,
               RemoteSettingsAction*) { OnRemoteSettingsUpdated(newSettings, oldSettings); });
    entity_ = account_.GetAor();
    // Must come before the idle detection and Publish, which take the threshold and the expiry
    // from publish_.
    publish_ = ReadPublishSettings(*Settings());
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << L"PersonalPresenceManager::DoStart: configuration\npublish-expires= " << publish_.expires
        << L"\npublish-idle= " << (publish_.idle ? 1 : 0) << L"\npublish-idle-threshold= "
        << publish_.idleThreshold * 1000;
    if (publish_.idle) StartIdleDetection();
    personDocument_ = std::make_unique<PidfContents>();
    personDocument_->NewData();
    personDocument_->SetEntity(entity_.uri());
    // Both the entity and the device id must be set before DeviceDocument, which copies them into
    // the document.
    deviceId_ = DeviceId();
    deviceDocument_ = DeviceDocument(false);
    Publish();
    // Forgets what was reported before the stop, so the first document that names an activity or
    // availability counts as a change and reaches the listeners.
    activity_.clear();
    availability_ = Availability::None;
    started_ = true;
    Subscribe();
}

PersonalPresenceManager::PublishSettings PersonalPresenceManager::ReadPublishSettings(
    const IRemoteSettings& settings) const {
    // The values in use serve as defaults for the getters, so a setting the server does not give
    // keeps its present value.
    PublishSettings read;
    read.expires = settings.GetPublishExpires(publish_.expires);
    read.idle = settings.GetPublishIdle(publish_.idle);
    read.idleThreshold = settings.GetPublishIdleThreshold(publish_.idleThreshold);
    return read;
}

void PersonalPresenceManager::StartIdleDetection() {
    try {
        // The setting is in seconds and the detector takes milliseconds: 300 becomes 300000.
        // Creating and connecting share one try block, so a failure in either ends with no
        // detector at all.
        idleDetector_ = makeIdleDetector_(kIdlePollIntervalMs, publish_.idleThreshold * 1000);
        onIdleChanged_ =
            idleDetector_->ConnectIdleChanged([this](bool idle) { OnIdleChanged(idle); });
    } catch (const std::exception& e) {
        // Presence goes on without the idle state.
        idleDetector_.reset();
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"PersonalPresence::DoStart: " << orlisk::Utf8ToWideString(e.what());
    }
}

// Builds a new document each time, so an idle change replaces the device's state as a whole. The
// two tuples and the device entry carry the same device id, which ties them together.
std::unique_ptr<PidfContents> PersonalPresenceManager::DeviceDocument(bool idle) const {
    auto document = std::make_unique<PidfContents>();
    document->AddTuple(kDeviceTuple, Tuple(kDeviceTuple, deviceId_, L"Dialcraft", PidfTuple::full));
    PidfTuple intercom = Tuple(kIntercomTuple, deviceId_, L"Intercom", PidfTuple::receiveOnly);
    // A copy, so the intercom parameter marks this contact alone and does not end up in the entity
    // address.
    sip::Uri intercomContact = entity_.uri();
    intercomContact.param(p_intercom) = "true";
    intercom.SetContact(intercomContact);
    document->AddTuple(kIntercomTuple, intercom);
    PidfDevice device(kDevice);
    device.SetDeviceId(deviceId_);
    device.SetIdle(idle);
    document->AddDevice(kDevice, device);
    document->SetEntity(entity_.uri());
    return document;
}

void PersonalPresenceManager::Publish() {
    std::optional<std::string> entityTag;
    if (publication_) {
        // Read before the old publication is forced to end. Passing the tag on makes the new
        // PUBLISH take over the existing state instead of adding a second one beside it.
        entityTag = publication_->GetSipIfMatch();
        // A publication kept over a restart goes on in the new one: its own refreshes end here.
        publication_->ForceStop();
    }
    publication_ = account_.GetEngine()->GetUserAgent()->GetPublishUac().Publish(
        entity_, account_.GetUserProfile(), *deviceDocument_, L"presence", publish_.expires,
        entityTag);
    // Assigning the scoped connection drops the one to the previous publication, so the end of
    // that one is no longer reported.
    onPublicationTerminated_ =
        publication_->ConnectOnTerminated([this](long code) { publicationTerminated_(code); });
    // The same object is registered with the service and kept here, because
    // OnRemoteSettingsUpdated must reach the one whose Stop will run next.
    publicationStop_ = std::make_shared<PublicationStop>(publication_);
    AddStoppable(publicationStop_);
}

void PersonalPresenceManager::Subscribe() {
    subscription_ = account_.GetEngine()->GetUserAgent()->GetPresenceUac().Subscribe(
        entity_.uri(), account_.GetUserProfile());
    onDocumentChanged_ =
        subscription_->ConnectDocumentChanged([this] { OnPresenceDocumentChanged(); });
    onSubscriptionSignal_ = subscription_->ConnectSubscriptionSignal(
        [this](long code, const std::wstring& reason) { OnSubscriptionEnded(code, reason); });
    AddStoppable(std::make_shared<StoppableSubscription>(subscription_));
}

void PersonalPresenceManager::DoStop() {
    entity_ = sip::NameAddr();
    onIdleChanged_.disconnect();
    idleDetector_.reset();
    // Drops requests still under way, so their results do not arrive at a stopped service.
    setter_.Cancel();
    started_ = false;
    endCheck_.reset();
    // Disconnected before the pointer is released: the stoppable part was given the subscription
    // too and may keep it alive, and late signals must not reach handlers that use subscription_.
    onDocumentChanged_.disconnect();
    onSubscriptionSignal_.disconnect();
    subscription_.reset();
    onPublicationTerminated_.disconnect();
    onSettingsUpdated_.reset();
}

void PersonalPresenceManager::OnPresenceDocumentChanged() {
    const auto settings = Settings();
    bool changed = false;
    // Stores a value only if it differs and notes that something did. However many fields a
    // document alters, listeners get a single presenceChanged_.
    auto take = [&changed](auto& kept, const auto& value) {
        if (kept == value) return;
        kept = value;
        changed = true;
    };
    take(note_, subscription_->GetNote());
    std::wstring activity = subscription_->GetActivity();
    // An empty activity means the server names none, so the configured default is what the getters
    // report; the role below is treated alike.
    take(activity_, activity.empty() ? settings->GetDefaultActivity() : activity);
    take(availability_, AvailabilityOf(subscription_->GetAvailable()));
    // Called on its own rather than joined to `changed` with a short-circuiting "or", which would
    // skip its update of the end time and timer once another field had changed.
    if (TakeEnd(subscription_->GetUntil())) changed = true;
    std::wstring role = subscription_->GetRole();
    take(role_, role.empty() ? settings->GetDefaultRole() : role);
    take(idle_, subscription_->IsIdle());
    const std::wstring card = subscription_->GetCard();
    // The card has its own signal and does not set `changed`, so a new card alone does not raise
    // presenceChanged_. The other fields are already stored when the slot runs.
    if (card != card_) {
        card_ = card;
        cardChanged_(card_);
    }
    // Raised last, so slots that call the getters see the whole new document.
    if (changed) presenceChanged_();
}

bool PersonalPresenceManager::TakeEnd(const std::wstring& text) {
    const bool untilNext = text == kUntilNextWorkingDay;
    const bool changedUntilNext = untilNext != untilNextWorkingDay_;
    untilNextWorkingDay_ = untilNext;
    // A repeated text leaves the running timer and endPassed_ alone. The flag must still be
    // reported: going from "until the next working day", kept with an empty endText_, to no end
    // compares two empty texts, yet returns true because the flag went from true to false.
    if (text == endText_) return changedUntilNext;
    boost::posix_time::ptime local;
    // A text that cannot be read as a time, such as an empty one, means there is no end: the
    // timer, the passed state and the kept text are all cleared.
    if (!isotime::ParseIsoUtcToLocal(text, local)) {
        endPassed_ = false;
        endCheck_.reset();
        endTime_ = boost::posix_time::ptime();
        // Worked out before the text is cleared, since afterwards an end that was removed could
        // not be told from one that never existed.
        const bool changed = !endText_.empty() || changedUntilNext;
        endText_.clear();
        return changed;
    }
    endTime_ = local;
    // An end already reached on arrival is marked passed without a timer; the `true` returned
    // below lets the caller raise the signal. Both sides are local time, so the parsed UTC text
    // has to be converted first.
    if (endTime_ <= boost::posix_time::second_clock::local_time()) {
        endPassed_ = true;
        endCheck_.reset();
    } else {
        endPassed_ = false;
        endCheck_ =
            std::make_unique<AsyncExec>([this] { OnEndTimeCheck(); }, kEndCheckIntervalMs, false);
    }
    endText_ = text;
    return true;
}

void PersonalPresenceManager::OnEndTimeCheck() {
    // Until the end is over, the check just returns and waits for the next round, so the passing
    // can be noticed up to about a minute late. With an end at 10:00:00 and checks at 09:59:30 and
    // 10:00:30, the second one reports it.
    if (boost::posix_time::second_clock::local_time() <= endTime_) return;
    endPassed_ = true;
    endCheck_.reset();
    presenceChanged_();
}

void PersonalPresenceManager::OnIdleChanged(bool idle) {
    // Acts only on a real change, and updates the running publication rather than starting
    // another. Without the idle setting or a publication, the state is merely remembered below.
    if (idle != lastIdle_ && publish_.idle && publication_) {
        deviceDocument_ = DeviceDocument(idle);
        publication_->Update(*deviceDocument_);
    }
    lastIdle_ = idle;
}

void PersonalPresenceManager::OnRemoteSettingsUpdated(const IRemoteSettings& newSettings,
                                                      const IRemoteSettings& oldSettings) {
    // Both sides are read with the same defaults, so a setting missing from both compares equal.
    // An expiry going from 3600 to 1800 restarts the service, while a change to the role list does
    // not.
    if (ReadPublishSettings(newSettings) == ReadPublishSettings(oldSettings)) return;
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << L"PersonalPresenceManager: publish settings changed, restarting";
    // Must be set before the restart, whose stop reads and clears it; set later, it would apply to
    // the following stop instead.
    if (publicationStop_) publicationStop_->KeepStateOnNextStop();
    account_.GetServiceManager().RestartService(*this);
}

void PersonalPresenceManager::OnSubscriptionEnded(long code, const std::wstring& reason) {
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << L"PersonalPresenceManager::OnSubscriptionEnded, code " << code << L", reason " << reason;
    // Three outcomes: code 481 without a deliberate reason restarts the services, "rejected" posts
    // the user-disabled notification, and the rest, "noresource" among them, goes to the listeners
    // with its code.
    if (IsLostServer(code, reason)) {
        // The account restarts its services, this one among them: not from inside the
        // subscription's own signal.
        restartPost_ =
            std::make_unique<AsyncExec>([this] { account_.OnServiceNodeRestart(); }, 0, true);
    } else if (reason == L"rejected") {
        NotificationCentre::Instance()->Post(std::make_shared<NotificationBase>(kUserDisabled));
    } else {
        subscriptionEnded_(code);
    }
}

void PersonalPresenceManager::OnSetPresenceResult(long result) {
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << L"PersonalPresenceManager, set-presence result " << result;
    // A request sent while stopped has no subscription to expect its NOTIFY on.
    if (result == 0 && subscription_) subscription_->ScheduleNoNotifyCheck();
    // Both signals fire for failures as well. publishResult_ carries no code, so a listener that
    // must tell success from failure needs setPresenceResult_, which comes first.
    setPresenceResult_(result);
    publishResult_();
}

}  // namespace mdl::presence
