/*
 * A notebook page that registers itself with its tab control while it is constructed and then
 * reports selection changes to its listeners. OnPageSelected ends the blink before it signals;
 * OnPageDeselected signals first and then runs a pending one-time action. Searches and focus
 * requests go to the view services and do nothing when there are none.
 */
#include "views/tabpage.h"

#include "toolkit/palette.h"
#include "views/abstractview.h"
#include "views/iviewservices.h"
#include "views/tabcontrol.h"
#include "views/tabimagecontroller.h"

namespace gui {

TabPage::TabPage(TabControl* parent, const std::wstring& title, int orientation,
                 const std::wstring& imageKey, const std::wstring& normalImage,
                 const std::wstring& selectedImage, int bitmapType)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel"),
      mainSizer_(new wxBoxSizer(orientation)),
      selectedImage_(selectedImage),
      normalImage_(normalImage),
      bitmapType_(bitmapType),
      title_(title),
      imageKey_(imageKey),
      controller_(boost::shared_ptr<TabImageController>(
          new TabImageController(this, parent->GetTabImages()))) {
    SetSizer(mainSizer_);
    // The members are set by now, so the tab control can read the title, the image names and the
    // controller. A virtual call from here still reaches TabPage's own version, because the
    // derived page is not constructed yet.
    parent->AddTabPage(this);
    SetBackgroundColour(Palette::Current().Window());
}

TabPage::~TabPage() = default;

void TabPage::SetDeselectAction(boost::function<void()> action) {
    deselectAction_ = std::move(action);
}

void TabPage::OnPageSelected() {
    controller_->StopFlashing();
    selectionChanged_(this, true);
}

void TabPage::OnPageDeselected() {
    selectionChanged_(this, false);
    if (deselectAction_) {
        // Moved out and cleared before the call, so that the action can set a new one for the next
        // deselection without losing it.
        const boost::function<void()> action = std::move(deselectAction_);
        deselectAction_.clear();
        action();
    }
}

void TabPage::Search(const std::wstring& text) {
    if (IViewServices* services = GetViewServices()) services->SearchContacts(text);
}

bool TabPage::ActOnEnteredText(const std::wstring&) { return false; }

bool TabPage::CanActOnText(const std::wstring&) { return false; }

void TabPage::RequestContentFocus() {
    IViewServices* services = GetViewServices();
    AbstractView* view = services != nullptr ? services->GetMainView() : nullptr;
    if (view != nullptr) view->FocusFirstContact();
}

void TabPage::ShowMissedCalls() { SelectInTabs(); }

void TabPage::SelectInTabs() {
    if (auto* tabs = dynamic_cast<TabControl*>(GetParent())) tabs->SelectPage(this);
}

boost::signals2::connection TabPage::ConnectSelectionChanged(
    const SelectionSignal::slot_type& slot) {
    return selectionChanged_.connect(slot);
}

}  // namespace gui
