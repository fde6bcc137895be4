// The local call row's answers to the view's numbered call operations.
#include "calls/localcalllistitem.h"
#include "engine/core/ilocalcallchannel.h"
#include "views/menuoperation.h"

namespace gui {

// Menus and keys reach rows in any state, unlike the buttons, which the state display shows only
// where they fit: each operation asks the call first.
void LocalCallListItem::DoCallAction(int operation) {
    switch (static_cast<MenuCallOperation>(operation)) {
        case MenuCallOperation::kAnswer:
            if (m_channel->CanAnswer()) DoAnswer();
            break;
        case MenuCallOperation::kHangup:
            if (m_channel->CanHangup()) DoHangup();
            break;
        case MenuCallOperation::kHoldResume:
            if (m_channel->CanHold() || m_channel->CanResume()) DoHoldResume();
            break;
        default: break;
    }
}

}  // namespace gui
