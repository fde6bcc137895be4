#include "presence/ziruderwindow.h"

#include <algorithm>
#include <unordered_set>

#include <wx/dcclient.h>
#include <wx/sizer.h>

#include "presence/iziruderitem.h"
#include "presence/izirudermanager.h"
#include "presence/ziruderlistitem.h"
#include "toolkit/accessibility.h"
#include "toolkit/guiservices.h"
#include "toolkit/palette.h"
#include "toolkit/windowfreezer.h"

namespace gui {

wxBEGIN_EVENT_TABLE(ZiruDerWindow, ListWindow)
    EVT_PAINT(ZiruDerWindow::OnPaint)
    EVT_SIZE(ZiruDerWindow::OnSize)
wxEND_EVENT_TABLE();

ZiruDerWindow::ZiruDerWindow(boost::weak_ptr<mdl::IZiruDerManager> manager, wxWindow* parent,
                             wxWindowID id, const wxPoint& position, const wxSize& size, long style,
                             const wxString& name)
    : ListWindow(parent, id, position, size, style | wxVSCROLL, name),
      manager_(std::move(manager)),
      outerSizer_(new wxBoxSizer(wxHORIZONTAL)) {
    const wxColour appBackground = GetAppColour(L"app-background", wxColour(247, 247, 247));
    // The cards' own tint, else the application's background; the theme shades whichever holds.
    SetBackgroundColour(Palette::Current().Surface(L"live-aid-item-bg", appBackground));
    outerSizer_->Add(5, 5);
    outerSizer_->Add(GetMainSizer(), 1, wxEXPAND, 0);
    outerSizer_->Add(15, 15);
    // The row sizer now belongs to the outer one.
    SetSizer(outerSizer_, false);
    SetOrderFunction(&ZiruDerWindow::ziruder_compare);
    Reload();
    if (auto registry = manager_.lock()) {
        callItemsChanged_ = registry->ConnectCallItemsChanged([this](bool) { Reload(); });
    }
}

ZiruDerWindow::~ZiruDerWindow() {
    // They hold their cards' connections: they go while this list is still whole.
    for (ListItem* row : asideRows_) row->Destroy();
}

void ZiruDerWindow::Reload() {
    auto registry = manager_.lock();
    if (!registry) return;
    const bool callsOnly = registry->HasCallItems();
    std::vector<mdl::IZiruDerItem*> cards;
    if (callsOnly) {
        cards = registry->GetPresenceItems();
        const std::vector<mdl::IZiruDerItem*> calls = registry->GetCallItems();
        cards.insert(cards.end(), calls.begin(), calls.end());
    } else {
        cards = registry->GetItems();
    }
    // Rows of cards that stay keep their windows, so a note being typed on the presence card
    // survives call cards coming and going.
    std::vector<ListItem*> hidden;
    std::unordered_set<const mdl::IZiruDerItem*> kept;
    for (ListItem* row : GetItems()) {
        const mdl::IZiruDerItem* card = static_cast<ZiruDerListItem*>(row)->GetItem();
        if (std::find(cards.begin(), cards.end(), card) == cards.end()) {
            hidden.push_back(row);
        } else {
            kept.insert(card);
        }
    }
    const WindowFreezer freezer(this);
    std::vector<ListItem*> added;
    bool shownAgain = false;
    for (mdl::IZiruDerItem* card : cards) {
        if (kept.count(card) != 0) continue;
        const auto aside =
            std::find_if(asideRows_.begin(), asideRows_.end(), [card](ListItem* row) {
                return static_cast<ZiruDerListItem*>(row)->GetItem() == card;
            });
        if (aside == asideRows_.end()) {
            added.push_back(new ZiruDerListItem(this, this, card));
        } else {
            added.push_back(*aside);
            asideRows_.erase(aside);
            added.back()->Show();
            shownAgain = true;
        }
    }
    ReleaseItems(hidden);
    asideRows_.insert(asideRows_.end(), hidden.begin(), hidden.end());
    UpdateItems(added, {});
    // Tab enters the list at its first child window: rows shown again take their places among
    // the windows as among the rows.
    if (shownAgain) {
        const std::vector<ListItem*> rows = GetItems();
        for (size_t i = 1; i < rows.size(); ++i) rows[i]->MoveAfterInTabOrder(rows[i - 1]);
    }
    itemAdded_ = registry->ConnectItemAdded([this](mdl::IZiruDerItem* card) { OnItemAdded(card); },
                                            callsOnly);
}

void ZiruDerWindow::RemoveItem(ListItem* item) {
    const auto aside = std::find(asideRows_.begin(), asideRows_.end(), item);
    if (aside == asideRows_.end()) {
        ListWindow::RemoveItem(item);
        return;
    }
    asideRows_.erase(aside);
    item->Destroy();
}

void ZiruDerWindow::OnItemAdded(mdl::IZiruDerItem* item) {
    const WindowFreezer freezer(this);
    auto* row = new ZiruDerListItem(this, this, item);
    AddItem(row);
    AnnounceAccessible(*row);
}

void ZiruDerWindow::AddItemToSizer(ListItem* item) {
    GetMainSizer()->Add(item, 0, wxEXPAND, 0);
    Refresh();
}

void ZiruDerWindow::PrependItemToSizer(ListItem* item) {
    GetMainSizer()->Prepend(item, 0, wxEXPAND, 0);
}

void ZiruDerWindow::InsertItemToSizer(size_t index, ListItem* item) {
    GetMainSizer()->Insert(index, item, 0, wxEXPAND, 0);
}

bool ZiruDerWindow::ziruder_compare(ListItem* a, ListItem* b) {
    const auto* first = static_cast<ZiruDerListItem*>(a);
    const auto* second = static_cast<ZiruDerListItem*>(b);
    if (first->GetItemType() != second->GetItemType()) {
        return first->GetItemType() < second->GetItemType();
    }
    return first->GetItem()->GetTime().IsLaterThan(second->GetItem()->GetTime());
}

void ZiruDerWindow::OnPaint(wxPaintEvent&) {
    // The rows draw themselves on the background colour; the paint DC validates the area.
    wxPaintDC dc(this);
}

void ZiruDerWindow::OnSize(wxSizeEvent& event) {
    // Each new layout of the view, as with every call, sends the strip its size again; only a
    // change of size needs the strip painted anew.
    if (event.GetSize() != paintedSize_) {
        paintedSize_ = event.GetSize();
        Refresh();
        Update();
    }
    event.Skip();
}

}  // namespace gui
