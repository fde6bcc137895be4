#include "views/tabcontrol.h"

#include <gtk/gtk.h>

#include <wx/toplevel.h>

#include "orliskutils/logstatement.h"
#include "toolkit/abstractpanel.h"
#include "views/iwidgettabmanager.h"
#include "views/tabcontrolimagelist.h"
#include "views/tabimagecontroller.h"
#include "views/tabpage.h"

namespace gui {

namespace {

orlisk::LogChannel g_tabControlChannel(L"gui");

constexpr size_t kNoPage = static_cast<size_t>(-1);

TabControl::WidgetTabsMaker& WidgetTabsMakerOfAll() {
    static TabControl::WidgetTabsMaker maker;
    return maker;
}

}  // namespace

wxBEGIN_EVENT_TABLE(TabControl, wxNotebook)
    EVT_NOTEBOOK_PAGE_CHANGED(wxID_ANY, TabControl::OnSelChanged)
wxEND_EVENT_TABLE()

TabControl::TabControl(AbstractPanel* owner)
    : wxNotebook(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "notebook"),
      owner_(owner),
      images_(std::make_unique<TabControlImageList>()) {
    owner->AddToMainSizer(this, wxSizerFlags(1).Expand());
    SetPadding(wxSize(5, 3));
}

TabControl::~TabControl() {
    // The web tabs' managers stop and take their pages away while the notebook still stands.
    widgetTabs_.reset();
    pages_.clear();
    // The toolkit's pages go first: they may still ask for their images.
    wxNotebook::DeleteAllPages();
}

void TabControl::SetWidgetTabsMaker(WidgetTabsMaker maker) {
    WidgetTabsMakerOfAll() = std::move(maker);
}

void TabControl::AddWidgetTabs() {
    if (widgetTabs_ == nullptr && WidgetTabsMakerOfAll())
        widgetTabs_ = WidgetTabsMakerOfAll()(*this);
}

ITabControlImageList* TabControl::GetTabImages() const { return images_.get(); }

void TabControl::AddTabPage(TabPage* page) {
    pages_.push_back(page);
    images_->AddImages(page->GetImageKey(), page->GetSelectedImageName(),
                       page->GetNormalImageName(), page->GetBitmapType());
    // Each form of an image is chosen for the window's scale by the notebook.
    SetImages(images_->GetImages());
    AddPage(page, page->GetTitle(), false, -1);
    ShowPageImage(page, GetCurrentTabPage() == page);
}

size_t TabControl::SlotOf(const wxWindow* window) const {
    for (size_t i = 0; i < pages_.size() && i < GetPageCount(); ++i) {
        if (pages_[i] == window) return i;
    }
    return kNoPage;
}

void TabControl::SelectPage(wxWindow* window) {
    const size_t slot = SlotOf(window);
    if (slot != kNoPage) SetSelection(slot);
}

bool TabControl::FocusIsBesideShownPage() const {
    wxWindow* focus = FindFocus();
    if (focus == nullptr ||
        wxGetTopLevelParent(focus) != wxGetTopLevelParent(const_cast<TabControl*>(this)))
        return false;
    const wxWindow* shown = GetCurrentPage();
    return shown == nullptr || (focus != shown && !shown->IsDescendant(focus));
}

void TabControl::SwitchToPage(wxWindow* window) {
    const size_t slot = SlotOf(window);
    if (slot == kNoPage) return;
    if (!FocusIsBesideShownPage()) {
        SetSelection(slot);
        return;
    }
    // wxGTK's selection gives the page shown the focus wherever it was, the page already shown
    // too; GTK's own switch moves it only off the page it hides. The toolkit's page events
    // follow from GTK's switch as from a selection.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(GetHandle()), static_cast<gint>(slot));
}

TabPage* TabControl::GetCurrentTabPage() const {
    const int selection = GetSelection();
    if (selection == wxNOT_FOUND) return nullptr;
    return dynamic_cast<TabPage*>(GetPage(static_cast<size_t>(selection)));
}

std::wstring TabControl::GetCurrentPageKey() const {
    const TabPage* page = GetCurrentTabPage();
    return page != nullptr ? page->GetImageKey() : std::wstring();
}

void TabControl::SelectPageByKey(const std::wstring& key) {
    if (key.empty()) return;
    for (TabPage* page : pages_) {
        if (page->GetImageKey() == key) SelectPage(page);
    }
}

void TabControl::RequestFocusOnCurrentPage() {
    if (TabPage* page = GetCurrentTabPage()) page->RequestContentFocus();
}

size_t TabControl::IndexOfPage(wxWindow* window) const {
    if (GetPageCount() == 0) return kNoPage;
    const int index = FindPage(window);
    return index == wxNOT_FOUND ? kNoPage : static_cast<size_t>(index);
}

void TabControl::FlashTab(TabPage* page) { page->GetImageController()->StartFlashing(); }

bool TabControl::DeletePage(size_t n) {
    if (n >= pages_.size()) return false;
    pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(n));
    return wxNotebook::DeletePage(n);
}

bool TabControl::RemovePage(size_t n) {
    if (n >= pages_.size()) return false;
    pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(n));
    InvalidateBestSize();
    return wxNotebook::RemovePage(n);
}

bool TabControl::DeleteAllPages() {
    pages_.clear();
    return wxNotebook::DeleteAllPages();
}

bool TabControl::SetPageText(size_t n, const wxString& text) {
    const bool set = wxNotebook::SetPageText(n, text);
    // Nudging the page area by a pixel makes the notebook lay its tabs out again.
    const wxRect area = GetPageRect();
    const int width = n % 2 == 1 ? area.width + 1 : area.width - 1;
    SetPageSize(wxSize(width, area.height));
    return set;
}

void TabControl::ShowPageImage(TabPage* page, bool selected) {
    page->GetImageController()->ShowImage(selected);
}

void TabControl::OnSelChanged(wxBookCtrlEvent& event) {
    if (event.GetEventObject() != this) return;
    const int old = event.GetOldSelection();
    if (old != wxNOT_FOUND) {
        // The notebook shows only its current page by itself; hiding the page left would also
        // take its tab away and keep it from being selected again.
        ORLISK_LOG(g_tabControlChannel, orlisk::sev::message)
            << L"TabControl::OnSelChanged: Leaving " << old;
        if (static_cast<size_t>(old) < pages_.size()) {
            pages_[old]->OnPageDeselected();
            ShowPageImage(pages_[old], false);
        }
    }
    const int selection = event.GetSelection();
    if (selection != wxNOT_FOUND && static_cast<size_t>(selection) < pages_.size()) {
        ORLISK_LOG(g_tabControlChannel, orlisk::sev::message)
            << L"TabControl::OnSelChanged: Showing " << selection;
        GetPage(selection)->Show();
        pages_[selection]->OnPageSelected();
        ShowPageImage(pages_[selection], true);
    }
}

}  // namespace gui
