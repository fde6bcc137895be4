#pragma once

#include <string>

#include "history/calllogservices.h"
#include "views/tabpage.h"

namespace gui {

class EventLogPanel;

// The call-log tab of the standard view: its only content is the call-log panel. Selecting it
// fills the list and polls the log, leaving it empties the list and marks the log read; a typed
// phone number is called from it. A page of the view's notebook, destroyed by it; GUI thread.
class LogTabPage : public TabPage {
public:
    LogTabPage(TabControl* tabs, const CallLogServices& services);
    ~LogTabPage() override;

    void OnPageSelected() override;
    void OnPageDeselected() override;
    void Search(const std::wstring& text) override;
    // Calls the typed number; false, and no call, for a text that is no phone number or cannot
    // be made an address on the account's domain.
    bool ActOnEnteredText(const std::wstring& text) override;
    bool CanActOnText(const std::wstring& text) override;
    void RequestContentFocus() override;
    // Shows the missed calls until the tab is left, then the call type shown before, and
    // selects the tab.
    void ShowMissedCalls() override;

    EventLogPanel* GetPanel() const { return panel_; }

private:
    void ClearDialField();

    CallLogServices services_;
    TabControl* tabs_;
    EventLogPanel* panel_ = nullptr;
};

}  // namespace gui
