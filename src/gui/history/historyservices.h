#pragma once

#include <functional>
#include <memory>

#include <boost/weak_ptr.hpp>

namespace mdl {
class ICallManager;
class ICommHistoryManager;
class IContactSearch;
class IVcardCache;
class IZiruDerManager;
class UserAccount;
}  // namespace mdl

namespace gui {

// What the history tab's windows use of the account and the application: the account's history
// service and media cache, the status-card registry results are posted to, the account itself
// (its events, user settings and provisioned settings), the calls the user places from the tab,
// and the maker of the list's local contact search. The tab fills it from the application's
// locator; the services outlive the windows given it.
struct HistoryServices {
    mdl::ICommHistoryManager* history = nullptr;
    mdl::IVcardCache* cache = nullptr;
    boost::weak_ptr<mdl::IZiruDerManager> cards;
    mdl::UserAccount* account = nullptr;
    mdl::ICallManager* calls = nullptr;
    // None: the list looks no number up.
    std::function<std::unique_ptr<mdl::IContactSearch>()> makeContactSearch;
};

}  // namespace gui
