#pragma once

#include "toolkit/icheckbox.h"

class wxBoxSizer;
class wxCheckBox;

namespace gui {

// The check box of ICheckBox: one toolkit check box in the panel.
class RealCheckBox : public ICheckBox {
public:
    RealCheckBox(wxWindow* parent, wxWindowID id, const wxString& label);

    void SetValue(bool checked) override;
    bool GetValue() const override;
    bool IsChecked() const override;
    wxWindow& GetControl() override;

private:
    void OnClicked(wxCommandEvent& event);

    wxBoxSizer* sizer_;
    wxCheckBox* check_;
};

}  // namespace gui
