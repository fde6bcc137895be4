#pragma once

#include <string>

#include "toolkit/stackedlistwindow.h"

namespace gui {

class CallDiversionDialog;
class CallDiversionListItem;

// The activity diversion dialog's rows in the engine's order; a click on a row loads it into
// the editor.
class CallDiversionListWindow : public StackedListWindow {
public:
    CallDiversionListWindow(CallDiversionDialog* dialog, wxWindow* parent, wxWindowID id,
                            const wxString& name);

    void OnItemClicked(ListItem* item) override;

    CallDiversionListItem* GetCurrentDiversionItem() const;
    void RemoveItemsForActivity(const std::wstring& activityId);

private:
    CallDiversionDialog* dialog_;
};

}  // namespace gui
