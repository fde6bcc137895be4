#pragma once

#include <memory>

#include "calls/calllistwindow.h"
#include "toolkit/abstractpanel.h"
#include "views/icallselection.h"

namespace mdl {
class ILocalCallChannel;
}

namespace gui {

class AbstractView;

// The panel that holds the call list window, in the calls tab and wherever a view shows its
// calls. A child window of its parent; GUI thread only.
class CallListPanel : public AbstractPanel, public ICallSelection {
public:
    // The value every list panel passes to its base.
    static constexpr int kListPanelGrowth = 12;

    CallListPanel(AbstractView* view, wxWindow* parent, CallListWindow::Services services);
    // Placed into `parentSizer`.
    CallListPanel(AbstractView* view, wxWindow* parent, wxSizer* parentSizer,
                  CallListWindow::Services services);

    std::shared_ptr<mdl::ILocalCallChannel> GetSelectedLocalCall() const override;
    std::shared_ptr<mdl::ILocalCallChannel> GetCurrentLocalCall() const override;
    boost::signals2::connection ConnectCurrentCallChanged(std::function<void()> slot) override;
    CallListWindow* GetCallListWindow() const { return m_callList; }

private:
    void Build(AbstractView* view, CallListWindow::Services services);

    CallListWindow* m_callList = nullptr;
};

}  // namespace gui
