#pragma once

#include <functional>
#include <memory>

#include <boost/weak_ptr.hpp>

namespace mdl {
class ICallManager;
class IContactSearch;
class IEventLogManager;
class IZiruDerManager;
class UserAccount;
}  // namespace mdl

namespace gui {

// What the call-log tab's windows use of the account and the application: the account's call
// event log, the account itself (its events, calls, provisioned settings and the call waiting
// for a transfer target), the calls the user places from the tab, the status-card registry and
// the maker of the list's local contact search. The tab fills it from the application's
// locator; the services outlive the windows given it.
struct CallLogServices {
    mdl::IEventLogManager* eventLog = nullptr;
    mdl::UserAccount* account = nullptr;
    mdl::ICallManager* calls = nullptr;
    boost::weak_ptr<mdl::IZiruDerManager> cards;
    // None: the list looks no number up.
    std::function<std::unique_ptr<mdl::IContactSearch>()> makeContactSearch;
};

}  // namespace gui
