#pragma once

#include "toolkit/iradiobutton.h"

class wxBoxSizer;
class wxRadioButton;

namespace gui {

// The radio button of IRadioButton: one toolkit radio button, starting a group of its own;
// unselected until selected.
class RealRadioButton : public IRadioButton {
public:
    RealRadioButton(wxWindow* parent, wxWindowID id);

    void SetValue(bool selected) override;
    bool GetValue() const override;

protected:
    // The button inside shows the panel's tooltip, and is named by it for screen readers.
    void DoSetToolTip(wxToolTip* tip) override;

private:
    void OnSelected(wxCommandEvent& event);

    wxBoxSizer* sizer_;
    wxRadioButton* radio_;
    wxRadioButton* cleared_;
};

}  // namespace gui
