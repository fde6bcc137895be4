#pragma once

#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "toolkit/abstractpanel.h"
#include "views/idialfield.h"
#include "views/iviewservices.h"

namespace mdl {
class AsyncExec;
class ICallManager;
class UserAccount;
class UserAccountEvent;
}  // namespace mdl

namespace gui {

class AbstractView;
class TabPage;
class TextCtrlEx;

// The search-or-dial field at the top of a main view. Typing searches the current tab page
// half a second after the last key; Enter, while the account is registered, searches at once and
// asks the page to act on the text (dial), emptying the field when it did; a page with no use
// for the text (the calls, a web page) leaves a typed number to be called. The field is disabled
// and empty until the account registers. Made and owned as a child window by its view; reaches
// the account through the installed view services. GUI thread only.
class DialControlPanel final : public AbstractPanel, public IDialField {
public:
    static constexpr int kFieldId = 6023;
    static constexpr int kMaxLength = 1000;
    static constexpr int kSearchDelayMs = 500;

    // What calls a typed number that the current page has no use for; without them such a page
    // keeps the text.
    struct Dialing {
        mdl::UserAccount* account = nullptr;
        mdl::ICallManager* calls = nullptr;
    };

    // Added to `outer`, or to the parent's main sizer when it is null.
    DialControlPanel(AbstractView* view, AbstractPanel* parent, wxSizer* outer, Dialing dialing);
    DialControlPanel(AbstractView* view, AbstractPanel* parent, wxSizer* outer);
    ~DialControlPanel() override;

    void SetFocus() override;
    void ClearText() override;
    boost::signals2::connection ConnectDownArrow(const std::function<void()>& slot);
    TextCtrlEx* GetField() const { return field_; }

    void OnTextChanged(wxCommandEvent& event);
    void OnDial(wxCommandEvent& event);
    void OnSearchTimer();
    void OnUserAccountEvent(const std::shared_ptr<mdl::UserAccountEvent>& event);
    void FocusField();

private:
    // The main view's current page; null when there is none.
    TabPage* CurrentPage() const;

    AbstractView* view_;
    Dialing dialing_;
    TextCtrlEx* field_ = nullptr;
    std::unique_ptr<mdl::AsyncExec> searchTimer_;
    IViewServices::Connection accountEvents_;
    boost::signals2::scoped_connection focusSearch_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
