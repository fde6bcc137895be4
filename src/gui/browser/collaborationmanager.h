#pragma once

#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "browser/widgettabpagemanager.h"
#include "browser/widgettabservices.h"
#include "engine/core/imoxtra.h"

namespace mdl {
class AsyncExec;
}

namespace gui {

class CollaborationDownloadNotifier;
class CollaborationUnreadMessageNotificanHandler;

// Drives a collaboration tab ("Chats", and the Kolvex tab through its subclass): fetches the
// user's collaboration credentials, shows the loading page meanwhile and after a failure (a
// new try every 10 s, without limit), then loads the service's page with the credentials and
// the user's details, renews them before they expire and acts on what the page reports.
// The access token goes only to https addresses or this computer, the server's ticket only to
// this computer or the server's own origin; every query value is escaped. GUI thread.
class CollaborationManager : public WidgetTabPageManager {
public:
    static constexpr int kRetryMs = 10000;
    // The credentials are renewed at 90 % of their lifetime, counted as at most 6 hours.
    static constexpr int kLongestLifetimeS = 21600;
    // A renewal that waits for the user to leave the tab waits at most this long.
    static constexpr int kPendingRefreshMs = 3600000;

    // `pageFile` is the service's page: "timeline.html" ("Chats") or "rooms.html" (Kolvex).
    CollaborationManager(IWidgetTabManager* owner, WidgetTabPage* page, std::wstring pageFile,
                         WidgetTabServices services);
    ~CollaborationManager() override;

    void Start() override;
    void Stop() override;
    void OnCollaborationCallback(const std::wstring& request) override;
    void OnTabPageSelectionChanged(TabPage* page, bool selected) override;
    // Brings this manager's tab to the front.
    virtual void ActivateTab();
    // Brings the tab to the front and opens there, or creates, the conversation with a colleague
    // ("user@host"), as a contact row's chat asks for it.
    void OpenConversationWith(const std::wstring& address);
    virtual void ShowLoadingPage(const std::wstring& message);

    // The base the service's pages come from: the override of the application settings, else
    // the provisioned Kolvex address; an address that is neither https nor on this computer
    // gives the program's own server.
    std::wstring GetCollaborationBaseUrl() const;
    // The query the service's pages read, for a page at `address`.
    std::wstring BuildCollaborationUrl(const std::wstring& address) const;
    // "&t=" with the calls ticket when `address` is on this computer or at the server's own
    // origin, then the preview flag.
    std::wstring AppendTicketQuery(const std::wstring& address) const;

    const CollaborationUnreadMessageNotificanHandler& GetUnreadHandler() const { return *unread_; }
    bool IsRefreshPending() const { return refreshPending_; }

protected:
    void DoHandleCallback(const std::wstring& type,
                          const boost::property_tree::wptree& message) override;

private:
    void OnCredentialsResult(const mdl::moxtra::IMoxtra::Result& result);
    void OnTokenFetchRetryTimerFired();
    void OnTokenRefreshTimer();
    void FetchCredentials();
    void ArmRetryTimer();
    void ArmRefreshTimer(int ms);
    void ClearDownloadCard();
    void OnFeed(const boost::property_tree::wptree& message);
    void OnUnreadCount(int count);
    // Opens a page of the service in the user's browser.
    void OpenServicePage(const std::wstring& path, const std::wstring& extras) const;
    bool IsCurrentTab() const;
    std::wstring LocalBaseUrl() const;
    // `given`, else the application setting `key`.
    std::wstring ServiceAddress(const std::wstring& given, const wchar_t* key) const;
    // The service's script library the pages load.
    std::wstring LibraryUrl() const;

    std::wstring pageFile_;
    WidgetTabServices services_;
    boost::signals2::scoped_connection credentialsConnection_;
    std::unique_ptr<CollaborationUnreadMessageNotificanHandler> unread_;
    std::unique_ptr<mdl::AsyncExec> retryTimer_;
    std::unique_ptr<mdl::AsyncExec> refreshTimer_;
    bool refreshPending_ = false;
    mdl::moxtra::IMoxtra::Result credentials_;
    // The page load waiting for its servers' certificates; dropped when this manager stops.
    std::shared_ptr<int> pageLoad_;
    std::shared_ptr<CollaborationDownloadNotifier> downloads_;
};

}  // namespace gui
