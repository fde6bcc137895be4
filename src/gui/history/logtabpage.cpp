/*
 * Passes the tab's events on to the one panel it creates: selection starts the panel and
 * deselection stops it, each after clearing the main view's dial field. Searches and focus
 * requests go straight to the panel, while a typed number goes to CallTypedNumber.
 */
#include "history/logtabpage.h"

#include <wx/intl.h>

#include "calls/calltypednumber.h"
#include "history/eventlogpanel.h"
#include "orliskutils/validators.h"
#include "views/abstractview.h"
#include "views/iviewservices.h"
#include "views/tabcontrol.h"

namespace gui {

LogTabPage::LogTabPage(TabControl* tabs, const CallLogServices& services)
    : TabPage(tabs, _("Log").ToStdWstring(), wxVERTICAL, L"LOG_TAB_PAGE", L"log_tab.png",
              L"log_tab.png", wxBITMAP_TYPE_PNG),
      services_(services),
      tabs_(tabs) {
    panel_ = new EventLogPanel(this, services_);
}

LogTabPage::~LogTabPage() = default;

void LogTabPage::ClearDialField() {
    IViewServices* view = GetViewServices();
    if (AbstractView* main = view != nullptr ? view->GetMainView() : nullptr)
        main->ClearDialField();
}

void LogTabPage::OnPageSelected() {
    ClearDialField();
    panel_->Start();
    TabPage::OnPageSelected();
}

void LogTabPage::OnPageDeselected() {
    ClearDialField();
    panel_->Stop();
    TabPage::OnPageDeselected();
}

void LogTabPage::Search(const std::wstring& text) { panel_->OnSearch(text); }

bool LogTabPage::CanActOnText(const std::wstring& text) {
    return orlisk::IsValidPhoneNumber(SplitTypedNumber(text).number);
}

bool LogTabPage::ActOnEnteredText(const std::wstring& text) {
    return CallTypedNumber(services_.account, services_.calls, text);
}

void LogTabPage::RequestContentFocus() { panel_->FocusList(); }

void LogTabPage::ShowMissedCalls() {
    // Read before the switch below, or the deselect action would bring back the missed calls
    // instead of the earlier type.
    const EventLogPanel::LogCallType earlier = panel_->GetCallType();
    EventLogPanel* panel = panel_;
    SetDeselectAction([panel, earlier] { panel->SetCallType(earlier); });
    // Set before the page is selected, so that the panel starts with this type already chosen.
    panel_->SetCallType(EventLogPanel::MISSED_CALLS);
    tabs_->SelectPage(this);
}

}  // namespace gui
