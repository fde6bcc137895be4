#include "calls/calllistpanel.h"

#include <wx/sizer.h>

#include "toolkit/palette.h"

namespace gui {

CallListPanel::CallListPanel(AbstractView* view, wxWindow* parent,
                             CallListWindow::Services services)
    : AbstractPanel(parent, nullptr, wxVERTICAL, kListPanelGrowth) {
    Build(view, std::move(services));
}

CallListPanel::CallListPanel(AbstractView* view, wxWindow* parent, wxSizer* parentSizer,
                             CallListWindow::Services services)
    : AbstractPanel(parent, parentSizer, wxVERTICAL, kListPanelGrowth) {
    Build(view, std::move(services));
}

void CallListPanel::Build(AbstractView* view, CallListWindow::Services services) {
    m_callList = new CallListWindow(view, this, std::move(services), wxID_ANY, wxDefaultPosition,
                                    wxDefaultSize, 0, "CallListWindow");
    AddToMainSizer(m_callList, wxSizerFlags(1).Expand().Border(wxALL, 0));
    SetBackgroundColour(Palette::Current().Window());
}

std::shared_ptr<mdl::ILocalCallChannel> CallListPanel::GetSelectedLocalCall() const {
    return m_callList->GetSelectedLocalCall();
}

std::shared_ptr<mdl::ILocalCallChannel> CallListPanel::GetCurrentLocalCall() const {
    return m_callList->GetCurrentLocalCall();
}

boost::signals2::connection CallListPanel::ConnectCurrentCallChanged(std::function<void()> slot) {
    return m_callList->ConnectCurrentItemChanged([slot = std::move(slot)](ListItem*) { slot(); });
}

}  // namespace gui
