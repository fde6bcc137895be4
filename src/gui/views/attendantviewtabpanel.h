#pragma once

#include "toolkit/abstractpanel.h"

namespace gui {

class AbstractView;
class AttendantViewTabControl;

// The right-hand panel of the attendant view that holds its notebook. A child window of its
// parent; GUI thread only.
class AttendantViewTabPanel final : public AbstractPanel {
public:
    AttendantViewTabPanel(AbstractView& view, wxWindow* parent, wxSizer* parentSizer);

    AttendantViewTabControl* GetTabControl() const { return tabs_; }

private:
    AttendantViewTabControl* tabs_;
};

}  // namespace gui
