#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/account/servicemanager.h"
#include "engine/core/ishortcutmanager.h"
#include "engine/rest/managerobject.h"

namespace mdl {
class IHttpManager;
class ISettingsManager;
class IUserTicketManager;
}  // namespace mdl

namespace mdl::qmxapi {
class IApiAccess;
class IApiRequest;
class IApiRequestQueue;
}  // namespace mdl::qmxapi

namespace mdl::presence {

enum ShortcutVersion : int {
    SHORTCUT_VERSION_UNKNOWN = 0,  // calls go to the server until a list fetch settles it
    SHORTCUT_VERSION_1 = 1,        // the server has no shortcut service: the user's settings
    SHORTCUT_VERSION_2 = 2,        // the server's shortcut service
};

// The account's presence shortcuts. The list fetch sent at every start tells which store serves
// the calls: a 404 means the server has no shortcut service and the shortcuts stay in the
// setting "/shortcuts/presenceShortcuts"; a 2xx means the server keeps them, and the shortcuts
// kept locally so far are moved there. The version, once settled, holds for the manager's life.
// Server requests go through the manager's own queue with the account's CONTACT ticket, every
// path segment escaped. One of the account's services; made, used and destroyed on the GUI
// thread.
class ShortcutManager final : public request::ManagerObject,
                              public IShortcutManager,
                              public Network::ServiceManager {
public:
    using Connection = IShortcutManager::Connection;
    static constexpr const wchar_t* kSettingKey = L"/shortcuts/presenceShortcuts";

    ShortcutManager(ISettingsManager* settings, std::weak_ptr<IHttpManager> http,
                    std::weak_ptr<qmxapi::IApiAccess> access, IUserTicketManager* tickets);
    ~ShortcutManager() override;

    Connection CreateShortcut(ShortcutPtr shortcut, ShortcutSlot slot) override;
    Connection UpdateShortcut(ShortcutPtr shortcut, ShortcutSlot slot) override;
    Connection GetShortcut(const std::wstring& id, ShortcutSlot slot) override;
    const ShortcutList& GetCachedShortcuts() override { return cache_; }
    Connection GetShortcuts(ShortcutsSlot slot) override;
    Connection DeleteShortcut(const std::wstring& id, ShortcutSlot slot) override;
    boost::posix_time::ptime CalculateEndTime(long minutes) override;
    // `now` plus the minutes, moved on to the next multiple of five minutes past the hour (a
    // time already on one moves on too), seconds dropped.
    static boost::posix_time::ptime CalculateEndTime(long minutes, boost::posix_time::ptime now);

    ShortcutVersion GetVersion() const { return version_; }

    // A server reply read as shortcuts of either form, sorted by name.
    static ShortcutList ParseXml(const std::string& utf8Document);
    // The body of a create or update: the declaration and one server-form shortcut.
    static std::string ToXmlDocument(const ShortcutPtr& shortcut);

    // Used by the requests.
    enum class Operation { Create, Update, Get, Delete };
    void OnSingleAnswered(Operation operation, long status, const ShortcutPtr& shortcut,
                          const std::wstring& id);
    // Returns the list to deliver and the status to deliver it with.
    std::pair<long, ShortcutList> OnListAnswered(long status, const std::string& body);

protected:
    void DoStart() override;

private:
    std::wstring Url(const std::wstring& id) const;
    std::shared_ptr<qmxapi::IApiRequest> NewApiRequest(const std::wstring& id);
    template <typename Request, typename Slot>
    Connection Run(std::shared_ptr<Request> request, Slot slot);
    Connection DeliverLocally(long status, ShortcutPtr shortcut, ShortcutSlot slot);
    Connection DoServerRequest(Operation operation, const std::wstring& id,
                               const ShortcutPtr& shortcut, ShortcutSlot slot);
    Connection DoGetShortcutsV2(ShortcutsSlot slot);
    Connection DoCreateShortcutV1(const ShortcutPtr& shortcut, ShortcutSlot slot);
    Connection DoUpdateShortcutV1(const ShortcutPtr& shortcut, ShortcutSlot slot);
    Connection DoGetShortcutV1(const std::wstring& id, ShortcutSlot slot);
    Connection DoGetShortcutsV1(ShortcutsSlot slot);
    Connection DoDeleteShortcutV1(const std::wstring& id, ShortcutSlot slot);
    ShortcutList::iterator FindCached(const std::wstring& id);
    void UpdateCachedShortcut(const ShortcutPtr& shortcut);
    void RemoveCachedShortcut(const std::wstring& id);
    ShortcutList LoadV1Shortcuts() const;
    void SaveV1Shortcuts(const ShortcutList& shortcuts);
    void MigrateV1Shortcuts();
    void OnV1ShortcutMigrated(long status, const ShortcutPtr& created);

    ISettingsManager* settings_;
    std::weak_ptr<qmxapi::IApiAccess> access_;
    std::shared_ptr<qmxapi::IApiRequestQueue> queue_;
    std::map<std::wstring, Connection> migrations_;
    ShortcutList cache_;
    ShortcutVersion version_ = SHORTCUT_VERSION_UNKNOWN;
    Connection startConnection_;
};

std::shared_ptr<ShortcutManager> CreateShortcutManager(ISettingsManager* settings,
                                                       std::weak_ptr<IHttpManager> http,
                                                       std::weak_ptr<qmxapi::IApiAccess> access,
                                                       IUserTicketManager* tickets);

}  // namespace mdl::presence
