#pragma once

#include <string>

#include "contacts/contactlistentry.h"

namespace gui {

// A row without contact: the title bar that leads a section (contacts or search results, with
// its SMS-to-the-group button) or the branding bar that closes the list. Never takes the focus.
class SeparatorEntry final : public ContactListEntry {
public:
    SeparatorEntry(Group group, std::wstring label) : group_(group), label_(std::move(label)) {}

    int GetSortGroup() const override { return group_; }
    std::wstring GetSortText() const override { return {}; }
    bool CanBeCurrent() const override { return false; }
    bool CanBeSelected() const override { return false; }
    bool AcceptsFocus() const override { return false; }

    bool IsBranding() const { return group_ == kBranding; }
    const std::wstring& GetLabel() const { return label_; }
    void SetLabel(const std::wstring& label) { label_ = label; }

private:
    Group group_;
    std::wstring label_;
};

}  // namespace gui
