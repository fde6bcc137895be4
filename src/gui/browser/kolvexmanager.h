#pragma once

#include "browser/collaborationmanager.h"

namespace gui {

// Drives the Kolvex tab: the collaboration service's rooms page. GUI thread.
class KolvexManager final : public CollaborationManager {
public:
    KolvexManager(IWidgetTabManager* owner, WidgetTabPage* page, WidgetTabServices services);

    void ActivateTab() override;
};

}  // namespace gui
