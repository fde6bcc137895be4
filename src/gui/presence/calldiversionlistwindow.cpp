#include "presence/calldiversionlistwindow.h"

#include <vector>

#include <wx/sizer.h>

#include "presence/calldiversiondialog.h"
#include "presence/calldiversionlistitem.h"
#include "toolkit/windowfreezer.h"

namespace gui {

CallDiversionListWindow::CallDiversionListWindow(CallDiversionDialog* dialog, wxWindow* parent,
                                                 wxWindowID id, const wxString& name)
    : StackedListWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL, name),
      dialog_(dialog) {}

void CallDiversionListWindow::OnItemClicked(ListItem* item) {
    ListWindow::OnItemClicked(item);
    dialog_->SelectRow(item);
}

CallDiversionListItem* CallDiversionListWindow::GetCurrentDiversionItem() const {
    return dynamic_cast<CallDiversionListItem*>(GetCurrentItem());
}

void CallDiversionListWindow::RemoveItemsForActivity(const std::wstring& activityId) {
    WindowFreezer freeze(this);
    std::vector<ListItem*> remove;
    for (ListItem* item : GetItems()) {
        auto* row = dynamic_cast<CallDiversionListItem*>(item);
        if (row != nullptr && row->GetMapping().GetActivityId() == activityId)
            remove.push_back(row);
    }
    RemoveItems(remove);
}

}  // namespace gui
