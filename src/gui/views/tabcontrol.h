#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/notebook.h>

namespace gui {

class AbstractPanel;
class ITabControlImageList;
class IWidgetTabManager;
class TabControlImageList;
class TabPage;

// The notebook of a main view: keeps its pages in step with the toolkit's list, shows a
// selected and a normal image on each tab, blinks a tab for attention and tells pages when they
// are selected or left. A window of its owner panel; GUI thread.
class TabControl : public wxNotebook {
public:
    using WidgetTabsMaker = std::function<std::unique_ptr<IWidgetTabManager>(TabControl&)>;

    explicit TabControl(AbstractPanel* owner);
    ~TabControl() override;

    // What makes the web tabs of every notebook; the application sets it.
    static void SetWidgetTabsMaker(WidgetTabsMaker maker);
    // Adds the web tabs after the view's own pages (once; nothing without a maker).
    void AddWidgetTabs();
    // Null before AddWidgetTabs or without a maker.
    IWidgetTabManager* GetWidgetTabs() const { return widgetTabs_.get(); }

    // Called by each page's constructor.
    void AddTabPage(TabPage* page);
    // Shows the page and gives it the keyboard focus.
    void SelectPage(wxWindow* window);
    // Shows the page as the notebook does by itself while calls start and end: a control outside
    // the page shown keeps the keyboard focus the user gave it; from that page, or from nowhere,
    // the focus goes to the page as with SelectPage.
    void SwitchToPage(wxWindow* window);
    // Null without a selection or when the selected window is no page.
    TabPage* GetCurrentTabPage() const;
    // The image key of the page shown, which names it across starts; empty without one.
    std::wstring GetCurrentPageKey() const;
    // Shows the page with that key; nothing changes when no page has it.
    void SelectPageByKey(const std::wstring& key);
    void RequestFocusOnCurrentPage();
    // The toolkit index of the window, or -1 (all bits) when it is no page of the notebook.
    size_t IndexOfPage(wxWindow* window) const;
    virtual void FlashTab(TabPage* page);

    ITabControlImageList* GetTabImages() const;
    AbstractPanel* GetOwnerPanel() const { return owner_; }

    bool DeletePage(size_t n) override;
    bool RemovePage(size_t n) override;
    bool DeleteAllPages() override;
    bool SetPageText(size_t n, const wxString& text) override;

private:
    // The toolkit index of the page among the notebook's own, or -1 (all bits) for none.
    size_t SlotOf(const wxWindow* window) const;
    // Whether a control of this window outside the page shown holds the keyboard focus.
    bool FocusIsBesideShownPage() const;
    void OnSelChanged(wxBookCtrlEvent& event);
    // Puts the page's selected or normal image on its tab.
    static void ShowPageImage(TabPage* page, bool selected);

    AbstractPanel* owner_;
    std::vector<TabPage*> pages_;
    std::unique_ptr<TabControlImageList> images_;
    std::unique_ptr<IWidgetTabManager> widgetTabs_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
