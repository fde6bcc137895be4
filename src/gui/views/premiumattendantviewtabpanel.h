#pragma once

#include "toolkit/abstractpanel.h"

namespace gui {

class AbstractView;
class PremiumAttendantViewTabControl;

// The panel of the premium attendant view that holds its notebook. A child window of the view's
// content panel; GUI thread only.
class PremiumAttendantViewTabPanel final : public AbstractPanel {
public:
    PremiumAttendantViewTabPanel(AbstractView& view, AbstractPanel* parent);

    PremiumAttendantViewTabControl* GetTabControl() const { return tabs_; }

private:
    PremiumAttendantViewTabControl* tabs_;
};

}  // namespace gui
