#pragma once

#include <functional>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "views/iviewservices.h"
#include "views/tabcontrol.h"

namespace gui {

class AbstractView;
class TabPage;

// The premium attendant view's notebook: the premium attendant's web page, the contacts page and
// the history page. The first call, here or on the user's other devices, brings the web page
// forward; when the last one ends, a notebook left on the contacts page goes back to the page it
// showed before the calls. GUI thread only.
class PremiumAttendantViewTabControl final : public TabControl {
public:
    // Makes the web page in the notebook (the page adds itself to it).
    using PageMaker = std::function<TabPage*(TabControl& tabs)>;

    PremiumAttendantViewTabControl(AbstractView& view, AbstractPanel* owner);
    ~PremiumAttendantViewTabControl() override;

    // The maker of the web page for every notebook made later; an empty one leaves it out.
    static void SetPageMaker(PageMaker maker);

    // Null when its maker is missing.
    TabPage* GetPremiumPage() const { return premium_; }
    TabPage* GetContactsPage() const { return contacts_; }
    TabPage* GetLogPage() const { return log_; }

private:
    void Select(TabPage* page);
    void OnCallCreated();
    void ReturnFromCallPage();
    void OnSearchStarted();

    TabPage* premium_;
    TabPage* contacts_;
    TabPage* log_;
    std::vector<IViewServices::Connection> watches_;
    std::vector<boost::signals2::scoped_connection> requests_;
    bool switched_ = false;
    TabPage* returnTo_ = nullptr;
};

}  // namespace gui
