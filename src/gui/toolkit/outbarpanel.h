#pragma once

#include <wx/panel.h>

// A page of the page-bar dialog. The dialog tells the page shown when the user presses Apply or
// Help; pages override what they need.
class wxOutbarPanel : public wxPanel {
public:
    using wxPanel::wxPanel;

    virtual void Apply() {}
    virtual void ShowHelp() {}
};
