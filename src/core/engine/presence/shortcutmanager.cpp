/*
 * Routes each shortcut call by the settled version, either to an HTTP request or to a change of
 * the list kept in the user's settings. Both ways end in a request object started by Run, so
 * callers get their result through a slot whichever store serves them. Server answers first pass
 * through OnListAnswered or OnSingleAnswered, which bring the cache up to date before the caller's
 * slot runs. With the local store the cache is the working list, saved whole after every change.
 * When the server turns out to keep shortcuts, the local ones are created there one by one and
 * leave the settings as each is confirmed.
 */
#include "engine/presence/shortcutmanager.h"

#include <algorithm>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/core/isettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/presence/resturl.h"
#include "engine/presence/shortcut.h"
#include "engine/presence/shortcutdocument.h"
#include "engine/presence/shortcutlistrequest.h"
#include "engine/presence/shortcutlocalrequest.h"
#include "engine/presence/shortcutserverrequest.h"
#include "engine/rest/apirequestqueue.h"
#include "engine/rest/iapiaccess.h"
#include "engine/rest/iapirequest.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace mdl::presence {

namespace {

orlisk::LogChannel g_channel(L"presence");

constexpr int kContactArea = 3;
constexpr long kOk = 200;
constexpr long kNotFound = 404;
constexpr const wchar_t* kXml = L"application/xml; charset=utf-8";

// Status 0, which stands for no HTTP reply, falls outside the range and so counts as a failure.
bool IsSuccess(long status) { return status >= 200 && status <= 299; }

const wchar_t* VersionName(ShortcutVersion version) {
    switch (version) {
        case SHORTCUT_VERSION_1: return L"1";
        case SHORTCUT_VERSION_2: return L"2";
        case SHORTCUT_VERSION_UNKNOWN: break;
    }
    return L"Unknown";
}

}  // namespace

// Settings are held by plain pointer and must outlive the manager. The API access is held weakly,
// so it may disappear while the manager lives, and its users lock or test it first.
ShortcutManager::ShortcutManager(ISettingsManager* settings, std::weak_ptr<IHttpManager> http,
                                 std::weak_ptr<qmxapi::IApiAccess> access,
                                 IUserTicketManager* tickets)
    : settings_(settings),
      access_(std::move(access)),
      queue_(qmxapi::MakeApiRequestQueue(std::move(http), tickets)) {}

// The requests go first: none may reach a manager being destroyed.
ShortcutManager::~ShortcutManager() { migrations_.clear(); }

// Calls the server fetch directly instead of GetShortcuts, so each start asks the server even when
// the version is already 1. The slot is empty because OnListAnswered does the work on the cache
// and the version.
void ShortcutManager::DoStart() {
    if (access_.expired()) return;
    startConnection_ = DoGetShortcutsV2([](long, ShortcutList) {});
}

// An empty id addresses the user's whole collection, any other id one shortcut below it. The
// result is empty when the API access has gone.
std::wstring ShortcutManager::Url(const std::wstring& id) const {
    const auto access = access_.lock();
    if (!access) return {};
    if (id.empty()) {
        return request::RestUrl(access->GetServerAddress(), L"presence/shortcut",
                                {access->GetDomain(), access->GetUserId()});
    }
    return request::RestUrl(access->GetServerAddress(), L"presence/shortcut",
                            {access->GetDomain(), access->GetUserId(), id});
}

std::shared_ptr<qmxapi::IApiRequest> ShortcutManager::NewApiRequest(const std::wstring& id) {
    auto request = queue_->CreateRequest(Url(id), kContactArea);
    request->AddHeader(L"Accept", kXml);
    return request;
}

// The order matters. AddRequest gives the manager its hold on the request, which must last after
// this function returns, and the slot is connected before Execute so that no result can be missed.
// The caller has to keep the returned connection: dropping it disconnects the slot, though the
// request still runs and still updates the manager.
template <typename Request, typename Slot>
IShortcutManager::Connection ShortcutManager::Run(std::shared_ptr<Request> request, Slot slot) {
    AddRequest(request);
    Connection connection = request->Connect(std::move(slot));
    request->Execute();
    return connection;
}

// Outcomes known at once, such as 404 for an id not in the cache, also take this path, so a slot
// is never called before its caller holds the connection.
IShortcutManager::Connection ShortcutManager::DeliverLocally(long status, ShortcutPtr shortcut,
                                                             ShortcutSlot slot) {
    return Run(
        std::make_shared<ShortcutLocalRequest<ShortcutPtr>>(*this, status, std::move(shortcut)),
        std::move(slot));
}

IShortcutManager::Connection ShortcutManager::DoServerRequest(Operation operation,
                                                              const std::wstring& id,
                                                              const ShortcutPtr& shortcut,
                                                              ShortcutSlot slot) {
    // Create and Update pass a shortcut, which becomes the XML body; Get and Delete pass null and
    // send no body.
    auto api = NewApiRequest(id);
    if (shortcut) api->SetBody(kXml, ToXmlDocument(shortcut));
    return Run(std::make_shared<ShortcutServerRequest>(*this, operation, id, std::move(api)),
               std::move(slot));
}

// While the version is unknown the call goes to the server, as with version 2. A shortcut with an
// empty id is posted to the collection address, and its body carries a newly made id.
IShortcutManager::Connection ShortcutManager::CreateShortcut(ShortcutPtr shortcut,
                                                             ShortcutSlot slot) {
    if (version_ == SHORTCUT_VERSION_1) return DoCreateShortcutV1(shortcut, std::move(slot));
    return DoServerRequest(Operation::Create, shortcut->GetId(), shortcut, std::move(slot));
}

IShortcutManager::Connection ShortcutManager::UpdateShortcut(ShortcutPtr shortcut,
                                                             ShortcutSlot slot) {
    if (version_ == SHORTCUT_VERSION_1) return DoUpdateShortcutV1(shortcut, std::move(slot));
    return DoServerRequest(Operation::Update, shortcut->GetId(), shortcut, std::move(slot));
}

IShortcutManager::Connection ShortcutManager::GetShortcut(const std::wstring& id,
                                                          ShortcutSlot slot) {
    if (version_ == SHORTCUT_VERSION_1) return DoGetShortcutV1(id, std::move(slot));
    return DoServerRequest(Operation::Get, id, nullptr, std::move(slot));
}

IShortcutManager::Connection ShortcutManager::DeleteShortcut(const std::wstring& id,
                                                             ShortcutSlot slot) {
    if (version_ == SHORTCUT_VERSION_1) return DoDeleteShortcutV1(id, std::move(slot));
    return DoServerRequest(Operation::Delete, id, nullptr, std::move(slot));
}

IShortcutManager::Connection ShortcutManager::GetShortcuts(ShortcutsSlot slot) {
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"Shortcut version:" << VersionName(version_);
    if (version_ == SHORTCUT_VERSION_1) return DoGetShortcutsV1(std::move(slot));
    return DoGetShortcutsV2(std::move(slot));
}

IShortcutManager::Connection ShortcutManager::DoGetShortcutsV2(ShortcutsSlot slot) {
    return Run(std::make_shared<ShortcutListRequest>(*this, NewApiRequest({})), std::move(slot));
}

// Create, Update and Get all store the shortcut read from the reply, not the one the caller sent.
// A successful reply without a shortcut leaves the cache as it was.
void ShortcutManager::OnSingleAnswered(Operation operation, long status,
                                       const ShortcutPtr& shortcut, const std::wstring& id) {
    if (operation == Operation::Delete) {
        // Anything else may have left the shortcut on the server: it stays listed.
        if (IsSuccess(status) || status == kNotFound) RemoveCachedShortcut(id);
        return;
    }
    if (IsSuccess(status) && shortcut) UpdateCachedShortcut(shortcut);
}

// The version at the time of the answer decides, not the one at the time of sending. Two fetches
// sent while it was unknown can therefore take different branches: the first settles it, the
// second finds it settled.
std::pair<long, IShortcutManager::ShortcutList> ShortcutManager::OnListAnswered(
    long status, const std::string& body) {
    switch (version_) {
        case SHORTCUT_VERSION_2:
            if (IsSuccess(status)) {
                cache_ = ParseXml(body);
                return {status, cache_};
            }
            ORLISK_LOG(g_channel, orlisk::sev::error)
                << L"Could not get all shortcuts from server: " << body;
            // After a failed fetch the cached list is dropped, so the cache matches the empty list
            // delivered with the error status.
            cache_.clear();
            return {status, {}};
        case SHORTCUT_VERSION_1:
            // The cache is the working copy of the local store: emptying it here would make
            // the next local change save a list without the stored shortcuts.
            return {status, {}};
        case SHORTCUT_VERSION_UNKNOWN: break;
    }
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"Shortcut version: SHORTCUT_VERSION_UNKNOWN";
    if (status == kNotFound) {
        ORLISK_LOG(g_channel, orlisk::sev::debug)
            << L"Server doesn't support shortcuts, use locally stored shortcuts.";
        // Version 1 calls search the cache and save it whole, so it must hold the stored list
        // before any of them runs. The 404 is delivered as 200 because the local list is a valid
        // answer.
        version_ = SHORTCUT_VERSION_1;
        cache_ = LoadV1Shortcuts();
        return {kOk, cache_};
    }
    if (IsSuccess(status)) {
        ORLISK_LOG(g_channel, orlisk::sev::debug) << L"Server support shortcuts.";
        // Set before the migration starts, so that its creates go to the server and the later list
        // fetch takes the version 2 branch instead of migrating again. Until that fetch answers,
        // the cache shows the local shortcuts.
        version_ = SHORTCUT_VERSION_2;
        cache_ = LoadV1Shortcuts();
        MigrateV1Shortcuts();
        return {status, {}};
    }
    // Any other status, such as 500 or 0, says nothing about the service. The version stays
    // unknown and the next list fetch can still settle it.
    ORLISK_LOG(g_channel, orlisk::sev::error) << L"Error";
    cache_.clear();
    return {status, {}};
}

IShortcutManager::ShortcutList::iterator ShortcutManager::FindCached(const std::wstring& id) {
    return std::find_if(cache_.begin(), cache_.end(),
                        [&id](const ShortcutPtr& s) { return s->GetId() == id; });
}

// Replaces each entry with the same id, or appends the shortcut when there is none. An appended
// entry goes to the end, outside the name order that ParseXml gave the list.
void ShortcutManager::UpdateCachedShortcut(const ShortcutPtr& shortcut) {
    bool found = false;
    for (auto& cached : cache_) {
        if (cached->GetId() != shortcut->GetId()) continue;
        cached = shortcut;
        found = true;
    }
    if (!found) cache_.push_back(shortcut);
}

void ShortcutManager::RemoveCachedShortcut(const std::wstring& id) {
    const auto it = FindCached(id);
    if (it != cache_.end()) cache_.erase(it);
}

// The cache keeps the caller's own object, so later edits to it show in the cache and are written
// with the next save.
IShortcutManager::Connection ShortcutManager::DoCreateShortcutV1(const ShortcutPtr& shortcut,
                                                                 ShortcutSlot slot) {
    cache_.push_back(shortcut);
    SaveV1Shortcuts(cache_);
    return DeliverLocally(kOk, shortcut, std::move(slot));
}

// Copies the new values into the cached object instead of replacing the pointer, so others holding
// that object see the change. An unknown id is answered with 404 and nothing is saved.
IShortcutManager::Connection ShortcutManager::DoUpdateShortcutV1(const ShortcutPtr& shortcut,
                                                                 ShortcutSlot slot) {
    const auto it = FindCached(shortcut->GetId());
    if (it == cache_.end()) return DeliverLocally(kNotFound, shortcut, std::move(slot));
    auto* stored = dynamic_cast<Shortcut*>(it->get());
    const auto* edited = dynamic_cast<const Shortcut*>(shortcut.get());
    if (stored && edited) {
        *stored = *edited;
    } else {
        ORLISK_LOG(g_channel, orlisk::sev::error) << L"Unknown implementation of IShortcut";
    }
    SaveV1Shortcuts(cache_);
    return DeliverLocally(kOk, shortcut, std::move(slot));
}

IShortcutManager::Connection ShortcutManager::DoGetShortcutV1(const std::wstring& id,
                                                              ShortcutSlot slot) {
    const auto it = FindCached(id);
    if (it == cache_.end()) return DeliverLocally(kNotFound, nullptr, std::move(slot));
    return DeliverLocally(kOk, *it, std::move(slot));
}

// Reads the settings again, so the caller receives newly built objects, separate from those in the
// cache, in document order.
IShortcutManager::Connection ShortcutManager::DoGetShortcutsV1(ShortcutsSlot slot) {
    return Run(std::make_shared<ShortcutLocalRequest<ShortcutList>>(*this, kOk, LoadV1Shortcuts()),
               std::move(slot));
}

IShortcutManager::Connection ShortcutManager::DoDeleteShortcutV1(const std::wstring& id,
                                                                 ShortcutSlot slot) {
    const auto it = FindCached(id);
    if (it == cache_.end()) return DeliverLocally(kNotFound, nullptr, std::move(slot));
    cache_.erase(it);
    SaveV1Shortcuts(cache_);
    return DeliverLocally(kOk, nullptr, std::move(slot));
}

// A missing setting falls back to the empty list form, so it reads as no shortcuts.
IShortcutManager::ShortcutList ShortcutManager::LoadV1Shortcuts() const {
    const std::wstring text = settings_->GetString(kSettingKey, L"<ss></ss>");
    ORLISK_LOG(g_channel, orlisk::sev::trace) << L"Shortcuts xml document: " << text;
    return ReadShortcuts(L"ShortcutManager::Parse(", orlisk::ToNarrowString(text));
}

// Overwrites the whole setting: callers must pass the complete list, since a shortcut left out is
// lost from the local store.
void ShortcutManager::SaveV1Shortcuts(const ShortcutList& shortcuts) {
    SettingsChangeSet change(*settings_, 1);
    change.SetString(kSettingKey, orlisk::Utf8ToWideString(WriteLocalShortcuts(shortcuts)));
}

void ShortcutManager::MigrateV1Shortcuts() {
    const ShortcutList local = LoadV1Shortcuts();
    if (local.empty()) {
        SettingsChangeSet change(*settings_, 1);
        change.SetText(kSettingKey, L"");
        return;
    }
    for (const auto& shortcut : local) {
        auto connection = CreateShortcut(shortcut, [this](long status, ShortcutPtr created) {
            OnV1ShortcutMigrated(status, created);
        });
        // The connection must be kept, since dropping it would disconnect the slot and the
        // shortcut would stay in the settings after its move.
        migrations_.emplace(shortcut->GetId(), std::move(connection));
    }
}

void ShortcutManager::OnV1ShortcutMigrated(long status, const ShortcutPtr& created) {
    // A failed move, or a reply without the shortcut, leaves it for the next start.
    if (!IsSuccess(status) || !created) return;
    // The setting itself records what is still to be moved. With three stored shortcuts, three
    // successful answers leave 2, 1 and then 0, and only the last goes on to the final fetch.
    ShortcutList local = LoadV1Shortcuts();
    const auto it = std::find_if(local.begin(), local.end(), [&created](const ShortcutPtr& s) {
        return s->GetId() == created->GetId();
    });
    if (it != local.end()) local.erase(it);
    SaveV1Shortcuts(local);
    if (!local.empty()) return;
    // Every shortcut has moved: only the cache wants the server's list now.
    migrations_.clear();
    // The returned connection is dropped at once, which disconnects only the empty slot. The
    // request stays in the manager's list and OnListAnswered still fills the cache.
    GetShortcuts([](long, ShortcutList) {});
}

// Serves list replies and single replies alike. Shortcuts with equal names come out in no fixed
// order, as std::sort is not stable.
IShortcutManager::ShortcutList ShortcutManager::ParseXml(const std::string& utf8Document) {
    ShortcutList list = ReadShortcuts(L"ShortcutManager::ParseXml", utf8Document);
    std::sort(list.begin(), list.end(), CompareShortcutsByName);
    return list;
}

std::string ShortcutManager::ToXmlDocument(const ShortcutPtr& shortcut) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + WriteShortcut(*shortcut);
}

// The current time is taken in UTC, so the result is in UTC too.
boost::posix_time::ptime ShortcutManager::CalculateEndTime(long minutes) {
    return CalculateEndTime(minutes, boost::posix_time::second_clock::universal_time());
}

boost::posix_time::ptime ShortcutManager::CalculateEndTime(long minutes,
                                                           boost::posix_time::ptime now) {
    namespace pt = boost::posix_time;
    const pt::ptime t = now + pt::minutes(minutes);
    const long minute = t.time_of_day().minutes();
    // The division drops the remainder and the 1 moves on to the next step: 10:42 gives 5 * (8 +
    // 1) = 45, and 10:45 gives 50. From minute 55 on the result is 60, which carries into the next
    // hour, so 23:57 becomes midnight of the next day.
    const long rounded = 5 * (minute / 5 + 1);
    return pt::ptime(t.date(), pt::hours(t.time_of_day().hours()) + pt::minutes(rounded));
}

std::shared_ptr<ShortcutManager> CreateShortcutManager(ISettingsManager* settings,
                                                       std::weak_ptr<IHttpManager> http,
                                                       std::weak_ptr<qmxapi::IApiAccess> access,
                                                       IUserTicketManager* tickets) {
    return std::make_shared<ShortcutManager>(settings, std::move(http), std::move(access), tickets);
}

}  // namespace mdl::presence
