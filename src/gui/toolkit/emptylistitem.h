#pragma once

#include <string>

#include "toolkit/listitem.h"

class wxStaticTextEx;

namespace gui {

// The placeholder row a list shows while it holds no row: its empty-list text, centred. It never
// becomes current and takes no focus. Created and destroyed by the list itself.
class EmptyListItem : public ListItem {
public:
    EmptyListItem(ListWindow* list, wxWindow* parent, const std::wstring& text);
    // The placeholder of a list that is not a list window (a virtual list).
    EmptyListItem(IListItemHost& host, wxWindow* parent, const std::wstring& text);

    bool CanBeCurrent() const override;
    bool AcceptsFocus() const override;
    void OnCurrentChanged(bool current) override;
    void OnSelectedChanged(bool selected) override;

    wxStaticTextEx* GetText() const { return text_; }

private:
    void MakeText(const std::wstring& text);

    wxStaticTextEx* text_ = nullptr;
};

}  // namespace gui
