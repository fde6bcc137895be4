#pragma once

#include <functional>
#include <string>
#include <vector>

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
// rebuilds itself whenever what its card shows changes, keeping its edit field so that an update
// never takes a text the user is typing, and leaves the list when the card is withdrawn. Owned by
// its list window; GUI thread only.
class ZiruDerListItem : public ListItem {
public:
    ZiruDerListItem(ZiruDerWindow* list, wxWindow* parent, mdl::IZiruDerItem* item,
                    wxWindowID id = wxID_ANY, const wxPoint& position = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
                    const wxString& name = "ZiruDerListItem");
    ~ZiruDerListItem() override;

    // Replaces the row's content with the card's present one; a card published again as it was
    // keeps the row's controls, which then serve the card's new elements.
    void Rebuild();
    mdl::IZiruDerItem* GetItem() const { return item_; }
    // Read once: a card's type never changes.
    int GetItemType() const { return type_; }

    bool CanBeCurrent() const override { return false; }
    bool HasSeparator() const override { return false; }
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}

private:
    // What the row shows of one element of its card.
    struct ElementLook {
        int kind = 0;
        int clickMode = 0;
        std::wstring text, toolTip, editToolTip, placeholder;
        std::wstring image, focusImage, pressedImage, hoverImage, disabledImage;
        bool operator==(const ElementLook&) const = default;
    };
    // What the row shows of its card.
    struct CardLook {
        int icon = 0;
        std::wstring time;
        bool closable = false;
        std::vector<ElementLook> elements;
        bool operator==(const CardLook&) const = default;
    };
    using Attachment = std::function<void(mdl::IZiruDerItemMember&)>;

    CardLook LookOfCard() const;
    // Attaches the element to the control made for it, and keeps the way to do it again.
    void Attach(mdl::IZiruDerItemMember& member, Attachment attach);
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
    // What the row was last built to show.
    CardLook shown_;
    // How each element of the card, in order, reaches its control; empty for one without.
    std::vector<Attachment> attachments_;
    boost::signals2::scoped_connection changed_;
    boost::signals2::scoped_connection closed_;
};

}  // namespace gui
