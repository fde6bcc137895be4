#include "views/standardview.h"

#include <wx/menu.h>
#include <wx/settings.h>

#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "toolkit/abstractpanel.h"
#include "views/menuids.h"
#include "views/tabcontrol.h"
#include "views/tabpage.h"

namespace gui {

namespace {

constexpr int kStandardMinWidth = 370;
constexpr int kStandardMinHeight = 500;

std::array<StandardView::PageMaker, 3>& PageMakers() {
    static std::array<StandardView::PageMaker, 3> makers;
    return makers;
}

}  // namespace

StandardView::StandardView(wxWindow* parent) : AbstractView(parent, wxVERTICAL, 12, false) {}

StandardView::~StandardView() = default;

void StandardView::SetPageMaker(Slot slot, PageMaker maker) {
    PageMakers()[static_cast<size_t>(slot)] = std::move(maker);
}

void StandardView::BuildLayout() {
    CreateMenuBar();
    CreateToolBar(-1, wxID_ANY, "toolbar");
    AbstractPanel* content = GetContentPanel();
    // Across the whole width, at its own height.
    new ZiruDerPanel(mdl::ZiruDerManager::OfApplication(), content, content->GetMainSizer(),
                     wxHORIZONTAL);
    AddSeparatorLine(content, nullptr);
    // Grows both ways: the notebook takes the column's remaining height.
    auto* tabPanel = new AbstractPanel(content, wxHORIZONTAL, 12);
    tabPanel->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    tabs_ = new TabControl(tabPanel);
    for (size_t slot = 0; slot < pages_.size(); ++slot) {
        if (PageMakers()[slot]) pages_[slot] = PageMakers()[slot](*this, *tabs_);
    }
    requests_[0] = ConnectShowContactsRequest([this] { SelectSlot(Slot::Contacts); });
    requests_[1] = ConnectShowCallsRequest([this] { SelectSlot(Slot::Calls); });
    requests_[2] = ConnectShowLogRequest([this] { SelectSlot(Slot::Log); });
    SetMinSize(wxSize(kStandardMinWidth, kStandardMinHeight));
}

void StandardView::SelectSlot(Slot slot) {
    if (TabPage* page = GetPage(slot)) tabs_->SelectPage(page);
}

void StandardView::CheckViewMenuItem() {
    if (wxMenuItem* item = GetMenuBar()->FindItem(menuid::kStandardView)) item->Check(true);
}

}  // namespace gui
