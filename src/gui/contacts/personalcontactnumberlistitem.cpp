/*
 * One row of the number list: a preferred mark with its caption, a label choice, a number field
 * and a remove image. The constructor builds the controls and loads them from its arguments. From
 * then on the controls hold the state: the getters read them, while label_ and number_ keep the
 * starting values. Choosing the preferred number and removing a row go through the owning list
 * window, because both reach beyond this row.
 */
#include "contacts/personalcontactnumberlistitem.h"

#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "chat/textctrl.h"
#include "contacts/labeldata.h"
#include "contacts/personalcontactnumberlistwindow.h"
#include "engine/core/iphonelabel.h"
#include "engine/core/iphonelabelmanager.h"
#include "platform/asyncexec.h"
#include "toolkit/accessibility.h"
#include "toolkit/guiservices.h"
#include "toolkit/iradiobutton.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/staticbitmapex.h"

namespace gui {

namespace {

// Pixels between neighbouring controls in the right part of the row.
constexpr int kGap = 7;

}  // namespace

wxBEGIN_EVENT_TABLE(PersonalContactNumberListItem, ListItem)
    EVT_RADIOBUTTON(PersonalContactNumberListItem::kPreferredId,
                    PersonalContactNumberListItem::OnPreferred)
wxEND_EVENT_TABLE()

PersonalContactNumberListItem::PersonalContactNumberListItem(
    std::shared_ptr<mdl::labels::IPhoneLabel> label, const std::wstring& number,
    PersonalContactNumberListWindow* owner, bool preferred, wxWindowID id, const wxPoint& position,
    const wxSize& size, long style, const wxString& name)
    : ListItem(owner, owner, wxVERTICAL, id, position, size, style, name),
      owner_(owner),
      emptyImage_(GetResourceLoader().GetBitmap(L"sms_empty.png", wxBITMAP_TYPE_PNG)),
      deleteImage_(GetResourceLoader().GetBitmap(L"sms_delete.png", wxBITMAP_TYPE_PNG)),
      label_(std::move(label)),
      number_(number) {
    // The owner must not be null: it is used here and again on selection and removal.
    SetBackgroundColour(owner->GetBackgroundColour());
    rowSizer_ = new wxBoxSizer(wxHORIZONTAL);
    GetSizer()->Add(rowSizer_, 1, wxEXPAND | wxTOP | wxBOTTOM, 3);

    auto* left = new wxBoxSizer(wxHORIZONTAL);
    // The caption is set and cleared as the preference moves. Without wxST_NO_AUTORESIZE the
    // control would resize itself to its text on each change; this way the sizer decides its width
    // and the text stays right-aligned against the controls.
    preferredText_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                      wxDefaultSize, wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    left->Add(preferredText_, 1, wxALIGN_CENTER_VERTICAL, 0);
    left->Add(3, 3);
    rowSizer_->Add(left, 1, wxEXPAND, 0);

    controlsSizer_ = new wxBoxSizer(wxHORIZONTAL);
    // Shares of 1 to 2 with the caption part: a row 300 pixels wide gives about 100 to the caption
    // and 200 to the controls, minimum sizes permitting.
    rowSizer_->Add(controlsSizer_, 2, wxEXPAND, 0);
    preferredButton_ = IRadioButton::Create(this, kPreferredId, wxEmptyString);
    // No label stands beside the row's controls: their tooltips name them.
    preferredButton_->SetToolTip(_("Preferred number"));
    controlsSizer_->Add(preferredButton_, 0, wxALIGN_CENTER_VERTICAL, 0);
    controlsSizer_->Add(kGap, 0);
    labelChoice_ = new wxChoice(this, kLabelId, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                wxDefaultValidator, "choice");
    labelChoice_->SetToolTip(_("Number label"));
    DescribeAccessible(*labelChoice_, {});
    controlsSizer_->Add(labelChoice_, 0, wxALIGN_CENTER_VERTICAL, 0);
    controlsSizer_->Add(kGap, 0);
    numberField_ =
        new orlisk::TextCtrl<wxTextCtrl>(this, kNumberId, wxEmptyString, wxDefaultPosition,
                                         wxDefaultSize, 0, wxDefaultValidator, "text");
    numberField_->SetMaxLength(kMaxNumberLength);
    numberField_->SetToolTip(_("Phone number"));
    DescribeAccessible(*numberField_, {.role = AccessibleRole::Text});
    controlsSizer_->Add(numberField_, 0, wxALIGN_CENTER_VERTICAL | wxTOP, 2);
    controlsSizer_->Add(kGap, 0);
    // At rest the empty image is shown. The delete image appears when the pointer is over the
    // image itself, through its hover bitmap, or when OnHoverStart swaps it in for the row.
    removeImage_ = new wxStaticBitmapEx(this, wxID_ANY, emptyImage_);
    removeImage_->SetHoverBitmap(deleteImage_);
    removeImage_->SetPressedBitmap(deleteImage_);
    removeImage_->SetDisabledBitmap(deleteImage_);
    removeImage_->SetToolTip(_("Remove number"));
    controlsSizer_->Add(removeImage_, 0, wxALIGN_CENTER_VERTICAL, 0);

    // Needs labelChoice_ to exist, and runs before Layout() so that the entries are there when the
    // row is laid out.
    FillLabels();
    if (!number_.empty()) numberField_->ChangeValue(number_);
    // The row reads what its controls hold, which a row's shown texts leave out.
    DescribeAccessible(*this, {.role = AccessibleRole::ListItem,
                               .name =
                                   [this] {
                                       // Put together from the controls on each call, so it
                                       // follows edits. Label "Work" and number "100" give "Work
                                       // 100", and on the preferred row "Work 100, Preferred
                                       // number".
                                       const wxString held = labelChoice_->GetStringSelection() +
                                                             " " + numberField_->GetValue();
                                       const wxString preferred = preferredText_->GetLabel();
                                       return preferred.empty() ? held : held + ", " + preferred;
                                   },
                               .selected = [this] { return IsCurrent(); }});
    // Taken before Layout(), while the field still has the size it was created with. The minimum
    // width becomes a fifth larger, so 100 gives 120; multiplying by 6 before dividing by 5 keeps
    // the integer division from dropping the increase.
    const wxSize fieldSize = numberField_->GetSize();
    numberField_->SetMinSize(wxSize(fieldSize.x * 6 / 5, fieldSize.y));
    removeImage_->ConnectClicked([this](int) { OnRemove(); });
    Layout();
    // Sets the button and caption together, so both must have been created by now.
    SetPreferred(preferred);
}

PersonalContactNumberListItem::~PersonalContactNumberListItem() = default;

// Entries show the label's name, but the starting label is matched by its value. Without a label
// manager the choice stays empty and GetPhoneLabel gives null.
void PersonalContactNumberListItem::FillLabels() {
    IGuiServices* services = GetGuiServices();
    mdl::labels::IPhoneLabelManager* labels =
        services != nullptr ? services->GetPhoneLabelManager() : nullptr;
    if (labels == nullptr) return;
    const std::wstring key = label_ ? label_->GetValue() : std::wstring();
    for (const auto& label : labels->GetLabels()) {
        // The choice takes ownership of the LabelData and deletes it with the entry. Append
        // returns the entry's index, which the selection below uses.
        const int entry = labelChoice_->Append(label->GetName(), new LabelData(label));
        if (label_ && label->GetValue() == key) labelChoice_->SetSelection(entry);
    }
    // No starting label, or one that is not in the list, falls back to the first entry, so a
    // filled choice has a selection.
    if (labelChoice_->GetSelection() == wxNOT_FOUND && labelChoice_->GetCount() > 0)
        labelChoice_->SetSelection(0);
}

// Changes this row alone. A caller that marks a row as preferred has to clear the others itself;
// only OnPreferred does that through the owner.
void PersonalContactNumberListItem::SetPreferred(bool preferred) {
    preferredButton_->SetValue(preferred);
    preferredText_->SetLabel(preferred ? _("Preferred number") : wxString());
    Layout();
}

bool PersonalContactNumberListItem::IsPreferred() const { return preferredButton_->GetValue(); }

// The field's text as it stands, including any separators typed between the digits.
std::wstring PersonalContactNumberListItem::GetNumber() const {
    return numberField_->GetValue().ToStdWstring();
}

void PersonalContactNumberListItem::SetNumber(const std::wstring& number) {
    // ChangeValue, unlike SetValue, sends no text event.
    numberField_->ChangeValue(number);
}

// Null when nothing is selected or the entry carries no LabelData, so callers must be ready for
// it.
std::shared_ptr<mdl::labels::IPhoneLabel> PersonalContactNumberListItem::GetPhoneLabel() const {
    const int selected = labelChoice_->GetSelection();
    if (selected == wxNOT_FOUND) return nullptr;
    auto* data = dynamic_cast<LabelData*>(labelChoice_->GetClientObject(selected));
    return data != nullptr ? data->GetLabel() : nullptr;
}

// These two swap the resting bitmap only; the hover and pressed bitmaps set in the constructor
// stay as they are.
void PersonalContactNumberListItem::OnHoverStart() { removeImage_->SetBitmap(deleteImage_); }

void PersonalContactNumberListItem::OnHoverEnd() { removeImage_->SetBitmap(emptyImage_); }

// The button is already on when the event arrives, so only the caption is left to set here. The
// owner is given this row as the one to spare when it clears the preference.
void PersonalContactNumberListItem::OnPreferred(wxCommandEvent&) {
    owner_->ClearPreferredExcept(this);
    preferredText_->SetLabel(_("Preferred number"));
    Layout();
}

// The pending call captures `this` and is held by the row itself. Nothing may follow
// RemoveNumberRow in the lambda, since the row's members may be gone by then.
void PersonalContactNumberListItem::OnRemove() {
    // Not inside the click: the image and this row are destroyed by the removal. A second click
    // before it runs replaces the pending removal, so the row goes once.
    removalTimer_ =
        std::make_unique<mdl::AsyncExec>([this] { owner_->RemoveNumberRow(this); }, 0, true);
}

}  // namespace gui
