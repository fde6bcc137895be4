#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include "presence/zirudermanager.h"

namespace mdl {
class ZiruDerItem;
}  // namespace mdl

namespace gui {

// The status card telling of unread chats or new events in a collaboration tab that is not the
// one shown: one card whose text a new notice replaces; clicking the text runs the activation
// action (the owner's, which brings its tab to the front). GUI thread.
class CollaborationUnreadMessageNotificanHandler {
public:
    // The card goes to `cards`, by default the application's status cards.
    explicit CollaborationUnreadMessageNotificanHandler(
        boost::weak_ptr<mdl::IZiruDerManager> cards = mdl::ZiruDerManager::OfApplication());
    ~CollaborationUnreadMessageNotificanHandler();
    CollaborationUnreadMessageNotificanHandler(const CollaborationUnreadMessageNotificanHandler&) =
        delete;
    CollaborationUnreadMessageNotificanHandler& operator=(
        const CollaborationUnreadMessageNotificanHandler&) = delete;

    void SetActivationAction(std::function<void()> action) { activate_ = std::move(action); }
    void OnNewMessageReceived(const std::wstring& text);
    void ClearNotification();

    const mdl::ZiruDerItem& GetCard() const { return *card_; }

private:
    std::unique_ptr<mdl::ZiruDerItem> card_;
    std::function<void()> activate_;
    boost::signals2::scoped_connection click_;
};

}  // namespace gui
