#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/weak_ptr.hpp>

namespace mdl {
class ICallManager;
class ICommHistoryManager;
class IContactSearch;
class INotificationManager;
class IVcardCache;
class IZiruDerManager;
class UserAccount;
}  // namespace mdl

namespace gui {

// What the history tab's windows use of the account and the application: the account's history
// service and media cache, the status-card registry results are posted to, the account itself
// (its events, user settings and provisioned settings), the calls the user places from the tab,
// the maker of the list's local contact search, the pop-up notices of the main view and the
// opening of a provisioned web page. The tab fills it from the application's locator; the
// services outlive the windows given it.
struct HistoryServices {
    mdl::ICommHistoryManager* history = nullptr;
    mdl::IVcardCache* cache = nullptr;
    boost::weak_ptr<mdl::IZiruDerManager> cards;
    mdl::UserAccount* account = nullptr;
    mdl::ICallManager* calls = nullptr;
    // None: the list looks no number up.
    std::function<std::unique_ptr<mdl::IContactSearch>()> makeContactSearch;
    mdl::INotificationManager* notices = nullptr;
    // Opens a web page of the server in the program's browser window, under a title.
    std::function<void(const std::wstring& title, const std::wstring& address)> openPage;
};

}  // namespace gui
