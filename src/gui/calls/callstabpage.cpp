#include "calls/callstabpage.h"

#include <wx/intl.h>

#include "calls/calllistpanel.h"

namespace gui {

CallsTabPage::CallsTabPage(AbstractView* view, TabControl* parent,
                           CallListWindow::Services services)
    : TabPage(parent, wxGetTranslation(L"Calls").ToStdWstring(), wxVERTICAL, L"CALLS_TAB",
              L"call_tab.png", L"call_tab.png", kListTabValue),
      m_panel(new CallListPanel(view, this, mainSizer_, std::move(services))) {}

std::shared_ptr<mdl::ILocalCallChannel> CallsTabPage::GetSelectedLocalCall() const {
    return m_panel->GetSelectedLocalCall();
}

std::shared_ptr<mdl::ILocalCallChannel> CallsTabPage::GetCurrentLocalCall() const {
    return m_panel->GetCurrentLocalCall();
}

boost::signals2::connection CallsTabPage::ConnectCurrentCallChanged(std::function<void()> slot) {
    return m_panel->ConnectCurrentCallChanged(std::move(slot));
}

}  // namespace gui
