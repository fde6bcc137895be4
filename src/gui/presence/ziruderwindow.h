#pragma once

#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include "toolkit/listwindow.h"

class wxBoxSizer;

namespace mdl {
class IZiruDerItem;
class IZiruDerManager;
}  // namespace mdl

namespace gui {

// The list of the side panel: one row per registered status card, the presence card first,
// then notices, call cards and status cards, each group newest first. While any call card is
// registered it shows only the presence and call cards. A child window of the status-card
// panel; GUI thread only.
class ZiruDerWindow : public ListWindow {
public:
    ZiruDerWindow(boost::weak_ptr<mdl::IZiruDerManager> manager, wxWindow* parent,
                  wxWindowID id = wxID_ANY, const wxPoint& position = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = 0,
                  const wxString& name = "ZiruDerWindow");
    ~ZiruDerWindow() override;

    // Brings the rows in line with the registry's cards: rows of cards no longer shown are put
    // aside hidden, new cards get rows, the others stay untouched.
    void Reload();
    // Also destroys a row put aside.
    void RemoveItem(ListItem* item) override;

    void AddItemToSizer(ListItem* item) override;
    void PrependItemToSizer(ListItem* item) override;
    void InsertItemToSizer(size_t index, ListItem* item) override;

    // Whether row a goes before row b.
    static bool ziruder_compare(ListItem* a, ListItem* b);

private:
    void OnItemAdded(mdl::IZiruDerItem* item);
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);

    boost::weak_ptr<mdl::IZiruDerManager> manager_;
    // Rows of the cards hidden while call cards show, kept for when they show again: a call
    // would otherwise destroy and remake every one of them.
    std::vector<ListItem*> asideRows_;
    boost::signals2::scoped_connection itemAdded_;
    boost::signals2::scoped_connection callItemsChanged_;
    wxBoxSizer* outerSizer_;
    // The size the strip was last painted at from its size handler.
    wxSize paintedSize_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
