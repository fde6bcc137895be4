#pragma once

#include <string>

namespace gui {

class TabPage;

// The web tabs a view's notebook adds after its own pages: found by page name ("_MoxtraCollab",
// "_MoxtraKolvex", or a widget's address) and brought to the front. Owned by the notebook; GUI
// thread.
class IWidgetTabManager {
public:
    virtual ~IWidgetTabManager() = default;
    // The first web tab made with that name, or null.
    virtual TabPage* FindTabPage(const std::wstring& pageName) const = 0;
    // Selects the web tab with that name; nothing when there is none.
    virtual void ActivateTab(const std::wstring& pageName) = 0;
    // Selects the web tab with that name and has its page run `script`; nothing when there is
    // none.
    virtual void RunInTab(const std::wstring& pageName, const std::wstring& script) = 0;
    // Brings the collaboration tab forward with the conversation with a colleague
    // ("user@host"); nothing without that tab.
    virtual void OpenConversationWith(const std::wstring& address) = 0;
};

}  // namespace gui
