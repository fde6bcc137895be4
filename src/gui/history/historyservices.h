#pragma once

#include <boost/weak_ptr.hpp>

namespace mdl {
class ICommHistoryManager;
class IVcardCache;
class IZiruDerManager;
}  // namespace mdl

namespace gui {

// What the history tab's windows use of the account and the application: the account's history
// service and media cache, and the status-card registry results are posted to. The tab fills it
// from the application's locator; the services outlive the windows given it.
struct HistoryServices {
    mdl::ICommHistoryManager* history = nullptr;
    mdl::IVcardCache* cache = nullptr;
    boost::weak_ptr<mdl::IZiruDerManager> cards;
};

}  // namespace gui
