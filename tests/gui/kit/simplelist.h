#pragma once

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "toolkit/listitem.h"
#include "toolkit/listwindow.h"

namespace guitest {

// A list whose rows go into its sizer as every list of the program puts them: proportion 0,
// expanded, no border.
class SimpleList : public gui::ListWindow {
public:
    using ListWindow::ListWindow;
    void AddItemToSizer(gui::ListItem* item) override { GetMainSizer()->Add(item, 0, wxEXPAND, 0); }
    void PrependItemToSizer(gui::ListItem* item) override {
        GetMainSizer()->Prepend(item, 0, wxEXPAND, 0);
    }
    void InsertItemToSizer(size_t index, gui::ListItem* item) override {
        GetMainSizer()->Insert(index, item, 0, wxEXPAND, 0);
    }
};

// A row with a label and a button in a group of its own, reacting to nothing.
class LabelRow : public gui::ListItem {
public:
    LabelRow(gui::ListWindow* list, const wxString& label) : ListItem(list, list, wxHORIZONTAL) {
        GetSizer()->Add(new wxStaticText(this, wxID_ANY, label), 1, wxALL, 6);
        auto* group = new wxBoxSizer(wxHORIZONTAL);
        group->Add(new wxButton(this, wxID_ANY, "Call"), 0, wxALL, 2);
        GetSizer()->Add(group, 0, 0, 0);
    }
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}
};

}  // namespace guitest
