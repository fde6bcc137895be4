#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/core/answerplaceinfo.h"

namespace mdl {
class IRemoteCallChannel;
class IZiruDerManager;
class ZiruDerItem;
}  // namespace mdl

namespace gui {

// The status card of one call the user is speaking in on another of the user's devices: it
// names the device and offers to move the call here, while the call is confirmed there and can
// be picked up. Owned by the handler of such calls; GUI thread only.
class RemotePersonalCallItem {
public:
    using AnswerPlaces = std::function<std::vector<mdl::AnswerPlaceInfo>()>;

    RemotePersonalCallItem(std::shared_ptr<mdl::IRemoteCallChannel> call,
                           boost::weak_ptr<mdl::IZiruDerManager> cards, AnswerPlaces answerPlaces);
    virtual ~RemotePersonalCallItem();
    RemotePersonalCallItem(const RemotePersonalCallItem&) = delete;
    RemotePersonalCallItem& operator=(const RemotePersonalCallItem&) = delete;

    std::wstring BuildCardText() const;
    void UpdateCard();
    const mdl::ZiruDerItem& GetCard() const { return *m_card; }

private:
    std::shared_ptr<mdl::IRemoteCallChannel> m_call;
    AnswerPlaces m_answerPlaces;
    std::unique_ptr<mdl::ZiruDerItem> m_card;
    boost::signals2::scoped_connection m_updatedConnection;
    boost::signals2::scoped_connection m_moveHereConnection;
};

}  // namespace gui
