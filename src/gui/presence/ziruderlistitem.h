#pragma once

#include <boost/signals2/connection.hpp>

#include "toolkit/listitem.h"

class wxBoxSizer;

namespace mdl {
class IZiruDerItem;
class IZiruDerItemMember;
}  // namespace mdl

namespace gui {

class TextEditControl;
class ZiruDerWindow;

// One status card as a row of the side panel: its icon, time, elements and Close button. It
// rebuilds itself whenever its card changes, keeping its edit field so that an update never takes
// a text the user is typing, and leaves the list when the card is withdrawn. Owned by its list
// window; GUI thread only.
class ZiruDerListItem : public ListItem {
public:
    ZiruDerListItem(ZiruDerWindow* list, wxWindow* parent, mdl::IZiruDerItem* item,
                    wxWindowID id = wxID_ANY, const wxPoint& position = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
                    const wxString& name = "ZiruDerListItem");
    ~ZiruDerListItem() override;

    // Replaces the row's content with the card's present one.
    void Rebuild();
    mdl::IZiruDerItem* GetItem() const { return item_; }
    // Read once: a card's type never changes.
    int GetItemType() const { return type_; }

    bool CanBeCurrent() const override { return false; }
    bool HasSeparator() const override { return false; }
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}

private:
    void AddIcon();
    void AddTime();
    // False when the element took the row's free width.
    bool AddMember(mdl::IZiruDerItemMember* member);
    void AddCloseButton();
    void RemoveFromList();

    ZiruDerWindow* list_;
    mdl::IZiruDerItem* item_;
    int type_;
    wxBoxSizer* content_ = nullptr;
    // A child of this row, carried from one rebuild to the next.
    TextEditControl* editor_ = nullptr;
    boost::signals2::scoped_connection changed_;
    boost::signals2::scoped_connection closed_;
};

}  // namespace gui
