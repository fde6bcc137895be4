#pragma once

#include <string>

#include "toolkit/listwindow.h"

namespace gui {

class CallDiversionDialog;
class CallDiversionListItem;

// The activity diversion dialog's rows in the engine's order; a click on a row loads it into
// the editor.
class CallDiversionListWindow : public ListWindow {
public:
    CallDiversionListWindow(CallDiversionDialog* dialog, wxWindow* parent, wxWindowID id,
                            const wxString& name);

    void AddItemToSizer(ListItem* item) override;
    void PrependItemToSizer(ListItem* item) override;
    void InsertItemToSizer(size_t index, ListItem* item) override;
    void OnItemClicked(ListItem* item) override;

    CallDiversionListItem* GetCurrentDiversionItem() const;
    void RemoveItemsForActivity(const std::wstring& activityId);

private:
    CallDiversionDialog* dialog_;
};

}  // namespace gui
