#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/dnd.h>
#include <boost/signals2/connection.hpp>

#include "toolkit/virtuallistitem.h"

class wxBitmapButtonEx;
class wxBoxSizer;
class wxFocusEvent;
class wxStaticBitmap;
class wxStaticText;
class wxStaticTextEx2;

namespace mdl {
class ILocalCallChannel;
}

namespace gui {

class HistoryEntry;
class HistoryListWindow;

// A row window of the call log, handed from call to call as the list scrolls: the call's
// direction icon, the party's name (with the number in brackets once a local contact names it),
// the date and time with the duration of answered calls, a dial button and, while a call waits
// for a transfer target, "Transfer to here". A call dragged from the call list and dropped on the
// row is transferred blind to the party. Made by the call-log list as its child and owned by it;
// GUI thread only.
class HistoryListItem : public VirtualListItem {
public:
    // Offers a drop as a move only to a row whose destination parses; a dropped call of this
    // process is transferred blind to the row's party. Owned by the row through the toolkit.
    class DropTarget : public wxDropTarget {
    public:
        explicit DropTarget(HistoryListItem& row);

        wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult suggested) override;
        wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
        void OnLeave() override {}
        bool OnDrop(wxCoord x, wxCoord y) override;
        wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult suggested) override;
        // The payload's call, when it is a call of ours that has not ended, is transferred to
        // the row's party; none for a payload that names no call of ours.
        wxDragResult TransferReceivedCall(wxDragResult suggested);

    private:
        bool Accepts() const;

        HistoryListItem& row_;
    };

    static constexpr int kDialButtonId = 7099;
    static constexpr int kTransferButtonId = 7299;

    explicit HistoryListItem(HistoryListWindow& list);
    ~HistoryListItem() override;

    void ShowEntry(const ListEntry& entry) override;
    // The call shown; none while the window waits for one.
    const HistoryEntry* GetCall() const;

    // What the name control shows.
    wxString GetNameLabel() const;
    wxString GetDateLine() const;
    bool IsTitleBold() const;
    // The direction icon's image name; empty for an event of another type.
    std::wstring GetKindIconName() const;
    // Shown only for a call with a destination.
    wxBitmapButtonEx* GetDialButton() const { return dialButton_; }
    // Shown only for a call with a destination while a call waits for a transfer target.
    wxBitmapButtonEx* GetTransferButton() const { return transferButton_; }
    wxStaticTextEx2* GetTitleControl() const { return titleText_; }

    // Calls the party; nothing when its destination does not parse.
    void Dial();
    // Announces and transfers the call blind to the party.
    void BlindTransferTo(mdl::ILocalCallChannel& call);
    // Transfers the call waiting for a target to the party.
    void TransferHere();

    void NotifyClicked(wxMouseEvent& event) override;
    void OnCurrentChanged(bool current) override;
    void OnSelectedChanged(bool selected) override;
    // The name control got the keyboard focus: the row becomes current, the focus stays there.
    virtual void OnTitleFocus(wxFocusEvent& event);

private:
    void ShowButtons();
    void OnKindIconClicked(wxMouseEvent& event);

    HistoryListWindow& list_;
    wxBoxSizer* lineSizer_ = nullptr;
    wxStaticBitmap* kindIcon_ = nullptr;
    wxStaticTextEx2* titleText_ = nullptr;
    wxStaticText* dateText_ = nullptr;
    wxBitmapButtonEx* dialButton_ = nullptr;
    wxBitmapButtonEx* transferButton_ = nullptr;
    std::wstring kindIconName_;
    std::vector<std::shared_ptr<boost::signals2::scoped_connection>> transferConnections_;
};

}  // namespace gui
