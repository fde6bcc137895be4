/*
 * Connects the notebook's page events and typed text to the history panel. Selecting or leaving
 * the page starts or stops the panel's list, and the shortcuts for missed calls and the inbox set
 * the panel's filter before they bring the tab forward.
 */
#include "history/commhistorylogtabpage.h"

#include <utility>

#include <wx/intl.h>

#include "calls/calltypednumber.h"
#include "history/commhistorypanel.h"
#include "orliskutils/validators.h"

namespace gui {

CommHistoryLogTabPage::CommHistoryLogTabPage(TabControl* tabs, const HistoryServices& services,
                                             CommHistoryListWindow::RowMaker makeRow)
    : TabPage(tabs, _("Log").ToStdWstring(), wxVERTICAL, L"COMM_HIST_LOG_TAB", L"log_tab.png",
              L"log_tab.png", wxBITMAP_TYPE_PNG),
      services_(services) {
    panel_ = new CommHistoryPanel(this, services_, std::move(makeRow));
}

CommHistoryLogTabPage::~CommHistoryLogTabPage() = default;

// The list stands in for the base's selection handling.
void CommHistoryLogTabPage::OnPageSelected() { panel_->StartList(); }

// Stops the list first, then lets the base finish the deselection.
void CommHistoryLogTabPage::OnPageDeselected() {
    panel_->StopList();
    TabPage::OnPageDeselected();
}

// Checks only the number part that SplitTypedNumber yields. A pass here does not promise a call,
// since ActOnEnteredText can still return false.
bool CommHistoryLogTabPage::CanActOnText(const std::wstring& text) {
    return orlisk::IsValidPhoneNumber(SplitTypedNumber(text).number);
}

bool CommHistoryLogTabPage::ActOnEnteredText(const std::wstring& text) {
    return CallTypedNumber(services_.account, services_.calls, text);
}

// The list takes the focus instead of the contacts the base would focus.
void CommHistoryLogTabPage::RequestContentFocus() { panel_->FocusList(); }

// The filter goes first, so the tab does not come forward with the previous one.
void CommHistoryLogTabPage::ShowMissedCalls() {
    panel_->ChooseFilter(mdl::ICommHistoryManager::FILTER_MISSED);
    SelectInTabs();
}

void CommHistoryLogTabPage::ShowInbox() {
    panel_->ChooseFilter(mdl::ICommHistoryManager::FILTER_INBOX);
    SelectInTabs();
}

}  // namespace gui
