#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "browser/widgettabservices.h"
#include "views/iviewservices.h"
#include "views/iwidgettabmanager.h"

namespace mdl {
class IRemoteSettings;
class NotificationBase;
class UserAccountEvent;
}  // namespace mdl

namespace gui {

class CollaborationManager;
class KolvexManager;
class TabControl;
class WidgetTabPage;
class WidgetTabPageManager;

// The web tabs of one view's notebook, after the view's own pages: "Chats" and Kolvex where the
// configuration's collaboration features and the program's own server allow them, then one tab
// per provisioned widget address, each with its manager. They go when the user signs out or
// is disabled, and are made anew when the widget list or a collaboration feature changes.
// "COLLAB_ACTIVATE_TAB" brings a tab forward and opens a conversation in it. Owned by the
// notebook; GUI thread (notifications from other threads are handled there).
class WidgetTabManager final : public IWidgetTabManager {
public:
    WidgetTabManager(TabControl& tabs, WidgetTabServices services);
    ~WidgetTabManager() override;
    WidgetTabManager(const WidgetTabManager&) = delete;
    WidgetTabManager& operator=(const WidgetTabManager&) = delete;

    TabPage* FindTabPage(const std::wstring& pageName) const override;
    void ActivateTab(const std::wstring& pageName) override;
    void RunInTab(const std::wstring& pageName, const std::wstring& script) override;
    void OpenConversationWith(const std::wstring& address) override;

    void OnRemoteSettingsUpdated(const mdl::IRemoteSettings& old, const mdl::IRemoteSettings& now);
    void OnUserAccountEvent(const mdl::UserAccountEvent& event);
    void OnNotification(const std::shared_ptr<mdl::NotificationBase>& notification);

    // Whether the provisioned Kolvex address is an outside http(s) one.
    bool UsesExternalKolvexUrl() const;
    CollaborationManager* GetCollaborationManager() const { return collaboration_.get(); }
    KolvexManager* GetKolvexManager() const { return kolvex_.get(); }

private:
    void CreatePages();
    void RemovePages();
    void OnSettingsChanged();

    TabControl& tabs_;
    WidgetTabServices services_;
    bool created_ = false;
    std::vector<WidgetTabPage*> pages_;
    std::unique_ptr<CollaborationManager> collaboration_;
    std::unique_ptr<KolvexManager> kolvex_;
    std::vector<std::unique_ptr<WidgetTabPageManager>> widgetManagers_;
    boost::signals2::scoped_connection notifications_;
    IViewServices::Connection remoteSettings_, accountEvents_;
    // The configuration the tabs were last made or checked against.
    std::shared_ptr<const mdl::IRemoteSettings> settings_;
    // Lets notifications handed over from other threads find out whether this still exists.
    std::shared_ptr<WidgetTabManager*> self_;
};

}  // namespace gui
