#pragma once

#include "toolkit/abstractpanel.h"

namespace gui {

// A panel with nothing of its own: a place holder for content another class builds into it.
class EmptyPanel : public AbstractPanel {
public:
    // Not added to any sizer; the parent places it.
    EmptyPanel(wxWindow* parent, int orientation);
};

}  // namespace gui
