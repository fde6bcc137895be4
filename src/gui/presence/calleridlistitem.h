#pragma once

#include <memory>

#include "engine/core/ioutboundcallroutingentry.h"
#include "toolkit/listitem.h"

namespace gui {

// One caller identity: a check mark on the active one and its text; a click anywhere on the
// row chooses it.
class CallerIdListItem : public ListItem {
public:
    CallerIdListItem(ListWindow* list,
                     std::shared_ptr<mdl::callrouting::IOutboundCallRoutingEntry> entry);

    const std::shared_ptr<mdl::callrouting::IOutboundCallRoutingEntry>& GetEntry() const {
        return entry_;
    }
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}

private:
    std::shared_ptr<mdl::callrouting::IOutboundCallRoutingEntry> entry_;
};

}  // namespace gui
