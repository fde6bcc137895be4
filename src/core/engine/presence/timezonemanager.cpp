/*
 * Keeps a sorted list of the server's time zones and asks the server for a zone's offset at a
 * given time. A start makes a queue, listens for ticket fetches and asks for the list if a ticket
 * is already there. Both kinds of request share one address, are held through AddRequest while
 * they run and are given up through RemoveRequest once they have reported. List answers pass
 * through OnGetTimeZonesDone, which tidies and stores them before telling listeners; offset
 * answers go straight to the caller's slot.
 */
#include "engine/presence/timezonemanager.h"

#include <algorithm>

#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/presence/isotime.h"
#include "engine/presence/itimezone.h"
#include "engine/presence/offsetwhenrequest.h"
#include "engine/presence/timezone.h"
#include "engine/presence/timezonedocument.h"
#include "engine/presence/timezonesrequest.h"
#include "engine/rest/apirequestqueue.h"
#include "engine/rest/iapirequestqueue.h"
#include "engine/rest/iuserticketmanager.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"

namespace mdl::timezone {

namespace {

orlisk::LogChannel g_channel(L"presence");

constexpr int kContactArea = 3;

std::wstring Escaped(const std::wstring& text) { return orlisk::UrlEscape(text, true); }

}  // namespace

// The class declares http_ and tickets_ before queue_, so both are set when the queue is built
// from them. The http parameter has been moved from by then, hence the member.
TimeZoneManager::TimeZoneManager(IUserAccount& account, std::weak_ptr<IHttpManager> http,
                                 IUserTicketManager& tickets)
    : account_(account),
      http_(std::move(http)),
      tickets_(tickets),
      // Offsets may be asked before the first start.
      queue_(qmxapi::MakeApiRequestQueue(http_, &tickets_)) {}

TimeZoneManager::~TimeZoneManager() = default;

ITimeZoneManager::Connection TimeZoneManager::ConnectTimeZonesUpdated(std::function<void()> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(updated_.connect(std::move(slot)));
}

ITimeZoneManager::TimeZones TimeZoneManager::GetTimeZones() const {
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << L"TimeZoneManager::GetTimeZones: running_=" << (running_ ? 1 : 0);
    TimeZones zones;
    zones.reserve(zones_.size());
    for (const auto& zone : zones_) zones.push_back(zone);
    return zones;
}

// Read from the settings for each request, so a changed address takes effect with the next one.
// The provisioned address wins over the one built from the server base.
std::wstring TimeZoneManager::Address() const {
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    if (!settings) return {};
    std::wstring address = settings->GetTimeZoneApiUrl();
    if (address.empty())
        address = settings->GetServerBaseUrl(
                      account_.GetSettingsManager()->GetString(L"/server/address")) +
                  L"/api/contacts/v1/info/timezones";
    return address;
}

ITimeZoneManager::Connection TimeZoneManager::GetOffsetWhen(const boost::posix_time::ptime& whenUtc,
                                                            const std::wstring& tzid,
                                                            OffsetSlot slot) {
    orlisk::UrlQuery query(Address());
    query.AddParameter(L"tzid", Escaped(tzid));
    // A time without a calendar value goes as the date library's word for it, which the server
    // refuses like any other unreadable time.
    query.AddParameter(L"when", Escaped(whenUtc.is_special() ? isotime::FormatIsoExtended(whenUtc)
                                                             : isotime::FormatIsoUtc(whenUtc)));
    auto request = std::make_shared<OffsetWhenRequest>(
        *queue_, query.ToString(), [this](TimeZoneRequest& done) { RemoveRequest(&done); });
    // Connected before Execute, so the slot cannot miss the answer. Releasing the returned
    // connection cuts off the slot but does not remove the request.
    auto connection = std::make_shared<boost::signals2::scoped_connection>(
        request->GetResult().connect(std::move(slot)));
    AddRequest(request);
    request->Execute();
    return connection;
}

ITimeZoneManager::Connection TimeZoneManager::RequestTimeZones() {
    orlisk::UrlQuery query(Address());
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    // Language "de" with country "CH" gives the locale de_CH; without settings or a language the
    // parameter is left out.
    if (settings && !settings->GetLanguage().empty())
        query.AddParameter(L"locale",
                           Escaped(settings->GetLanguage() + L"_" + settings->GetCountry()));
    auto request = std::make_shared<TimeZonesRequest>(
        *queue_, query.ToString(), [this](TimeZoneRequest& done) { RemoveRequest(&done); });
    auto connection =
        std::make_shared<boost::signals2::scoped_connection>(request->GetResult().connect(
            [this](long status, std::shared_ptr<TimeZoneDocument> document) {
                OnGetTimeZonesDone(status, std::move(document));
            }));
    AddRequest(request);
    request->Execute();
    return connection;
}

void TimeZoneManager::DoStart() {
    if (running_) return;
    running_ = true;
    queue_ = qmxapi::MakeApiRequestQueue(http_, &tickets_);
    ticketsFetched_ =
        tickets_.ConnectOnTicketsFetched([this](long status, long) { OnTicketsFetched(status); });
    // With no ticket yet, the first list waits for OnTicketsFetched.
    if (!tickets_.GetTicket(kContactArea).empty()) listRequest_ = RequestTimeZones();
}

// Storing the new connection releases the earlier one, so an older list request still under way
// cannot overwrite the newer answer.
void TimeZoneManager::OnTicketsFetched(long status) {
    if (status >= 200 && status <= 299) listRequest_ = RequestTimeZones();
}

void TimeZoneManager::OnGetTimeZonesDone(long status, std::shared_ptr<TimeZoneDocument> document) {
    ORLISK_LOG(g_channel, orlisk::sev::info) << L"TimeZoneManager::OnGetTimeZonesDone: running_="
                                             << (running_ ? 1 : 0) << L", responseCode=" << status;
    if (!running_) return;
    loaded_ = status >= 200 && status <= 299;
    zones_ = document->timeZones;
    // UTF-8's byte order is the order of the code points, as the wide ids compare.
    const auto byId = [](const auto& a, const auto& b) { return a->tzid < b->tzid; };
    // The stable sort keeps equal ids in the order answered, and unique, which compares only
    // neighbours, keeps the first of each run: B1, A, B2 becomes A, B1, B2 and then A, B1.
    std::stable_sort(zones_.begin(), zones_.end(), byId);
    zones_.erase(std::unique(zones_.begin(), zones_.end(),
                             [](const auto& a, const auto& b) { return a->tzid == b->tzid; }),
                 zones_.end());
    zones_.shrink_to_fit();
    // Fired last, so a listener that calls GetTimeZones or HasTimeZones sees the new state.
    updated_();
}

// running_ falls and the connections go before anything is cleared, so a late answer changes
// nothing. zones_ stays: GetTimeZones still gives the last list while HasTimeZones says false.
void TimeZoneManager::DoStop() {
    if (!running_) return;
    running_ = false;
    ticketsFetched_.reset();
    listRequest_.reset();
    queue_->Clear();
    ClearRequests();
    loaded_ = false;
}

}  // namespace mdl::timezone
