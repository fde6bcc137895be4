#pragma once

#include <memory>
#include <string>

#include <wx/bitmap.h>

#include "toolkit/listitem.h"

class wxBoxSizer;
class wxChoice;
class wxStaticBitmapEx;
class wxStaticText;
class wxTextCtrl;

namespace mdl {
class AsyncExec;
}

namespace mdl::labels {
class IPhoneLabel;
}

namespace gui {

class IRadioButton;
class PersonalContactNumberListWindow;

// One number of a personal contact being edited: the preferred mark with its "Preferred number"
// text, the label chosen from the account's phone labels, the number as typed (64 characters at
// most) and a remove image shown while the pointer is over the row. Removal runs from the loop,
// never inside the click. Made by the contact editor into its number list, which owns it; GUI
// thread only.
class PersonalContactNumberListItem : public ListItem {
public:
    static constexpr int kPreferredId = 7099;
    static constexpr int kLabelId = 7100;
    static constexpr int kNumberId = 7101;
    static constexpr int kMaxNumberLength = 64;

    // Selects the entry of the account's label whose key equals `label`'s, else the first.
    PersonalContactNumberListItem(std::shared_ptr<mdl::labels::IPhoneLabel> label,
                                  const std::wstring& number,
                                  PersonalContactNumberListWindow* owner, bool preferred,
                                  wxWindowID id = wxID_ANY,
                                  const wxPoint& position = wxDefaultPosition,
                                  const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
                                  const wxString& name = "PersonalContactNumberListItem");
    ~PersonalContactNumberListItem() override;

    void SetPreferred(bool preferred);
    bool IsPreferred() const;
    std::wstring GetNumber() const;
    void SetNumber(const std::wstring& number);
    // The chosen label; null when none is chosen (GetLabel is the window's own text).
    std::shared_ptr<mdl::labels::IPhoneLabel> GetPhoneLabel() const;

    IRadioButton* GetPreferredButton() const { return preferredButton_; }
    wxStaticText* GetPreferredText() const { return preferredText_; }
    wxChoice* GetLabelChoice() const { return labelChoice_; }
    wxTextCtrl* GetNumberField() const { return numberField_; }
    wxStaticBitmapEx* GetRemoveImage() const { return removeImage_; }

    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}
    void OnHoverStart() override;
    void OnHoverEnd() override;

private:
    void FillLabels();
    void OnPreferred(wxCommandEvent& event);
    void OnRemove();

    PersonalContactNumberListWindow* owner_;
    std::unique_ptr<mdl::AsyncExec> removalTimer_;
    wxBoxSizer* rowSizer_ = nullptr;
    wxBoxSizer* controlsSizer_ = nullptr;
    wxStaticText* preferredText_ = nullptr;
    wxStaticBitmapEx* removeImage_ = nullptr;
    IRadioButton* preferredButton_ = nullptr;
    wxChoice* labelChoice_ = nullptr;
    wxTextCtrl* numberField_ = nullptr;
    wxBitmap emptyImage_;
    wxBitmap deleteImage_;
    std::shared_ptr<mdl::labels::IPhoneLabel> label_;
    std::wstring number_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
