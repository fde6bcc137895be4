#pragma once

#include <string>

#include "history/commhistorylistwindow.h"
#include "history/historyservices.h"
#include "views/tabpage.h"

namespace gui {

class CommHistoryPanel;

// The history tab of the standard view (in place of the call-log tab): its only content is the
// history panel. Selecting it starts the list, leaving it stops the list; a typed phone number
// is called from it. A page of the view's notebook, destroyed by it; GUI thread only.
class CommHistoryLogTabPage : public TabPage {
public:
    CommHistoryLogTabPage(TabControl* tabs, const HistoryServices& services,
                          CommHistoryListWindow::RowMaker makeRow);
    ~CommHistoryLogTabPage() override;

    void OnPageSelected() override;
    void OnPageDeselected() override;
    // Calls the typed number; false, and no call, for a text that is no phone number or cannot
    // be made an address on the account's domain.
    bool ActOnEnteredText(const std::wstring& text) override;
    bool CanActOnText(const std::wstring& text) override;
    void RequestContentFocus() override;
    // Select the tab with the missed calls' or the inbox's filter.
    void ShowMissedCalls() override;
    void ShowInbox() override;

    CommHistoryPanel* GetPanel() const { return panel_; }

private:
    HistoryServices services_;
    CommHistoryPanel* panel_ = nullptr;
};

}  // namespace gui
