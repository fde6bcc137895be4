#pragma once

#include <memory>

#include "calls/calllistwindow.h"
#include "views/icallselection.h"
#include "views/tabpage.h"

namespace mdl {
class ILocalCallChannel;
}

namespace gui {

class AbstractView;
class CallListPanel;

// The main window's "Calls" tab: the call list panel, nothing else. A page of the view's
// notebook, destroyed by it; GUI thread only.
class CallsTabPage : public TabPage, public ICallSelection {
public:
    // The value every list tab passes to its base.
    static constexpr int kListTabValue = 15;

    CallsTabPage(AbstractView* view, TabControl* parent, CallListWindow::Services services);

    std::shared_ptr<mdl::ILocalCallChannel> GetSelectedLocalCall() const override;
    std::shared_ptr<mdl::ILocalCallChannel> GetCurrentLocalCall() const override;
    boost::signals2::connection ConnectCurrentCallChanged(std::function<void()> slot) override;
    CallListPanel* GetCallListPanel() const { return m_panel; }

private:
    CallListPanel* m_panel;
};

}  // namespace gui
