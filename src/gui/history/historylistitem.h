#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/datetime.h>
#include <wx/dnd.h>
#include <boost/signals2/connection.hpp>

#include "engine/core/icontactsearch.h"
#include "engine/history/logevent.h"
#include "toolkit/listitem.h"

class wxBitmapButtonEx;
class wxBoxSizer;
class wxFocusEvent;
class wxStaticBitmap;
class wxStaticText;
class wxStaticTextEx2;

namespace mdl {
class ILocalCallChannel;
}

namespace sip {
class NameAddr;
}

namespace gui {

class HistoryListWindow;

// One row of the call log: the call's direction icon, the party's name (with the number in
// brackets once a local contact names it), the date and time with the duration of answered
// calls, a dial button and, while a call waits for a transfer target, "Transfer to here". A call
// dragged from the call list and dropped on the row is transferred blind to the party. A row
// never changes its event: a changed event comes back as a new row. Made by the call-log list
// as its child and owned by it; GUI thread only.
class HistoryListItem : public ListItem {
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
        HistoryListItem& row_;
    };

    static constexpr int kDialButtonId = 7099;
    static constexpr int kTransferButtonId = 7299;

    HistoryListItem(HistoryListWindow& list, const mdl::LogEvent& event, wxWindowID id = wxID_ANY,
                    const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                    long style = wxTAB_TRAVERSAL, const wxString& name = "HistoryListItem");
    ~HistoryListItem() override;

    const mdl::LogEvent& GetEvent() const { return event_; }
    // The call's local time; invalid when the event's texts give none.
    wxDateTime GetDateTime() const { return dateTime_; }
    // The list's order: later calls have greater keys; the smallest key without a time.
    std::int64_t GetTimeKey() const;
    // The party's name as shown, without the bracketed number.
    const std::wstring& GetTitle() const { return title_; }
    // What the name control shows.
    wxString GetNameLabel() const;
    wxString GetDateLine() const;
    bool IsTitleBold() const;
    // The direction icon's image name; empty for an event of another type.
    const std::wstring& GetKindIconName() const { return kindIconName_; }
    wxBitmapButtonEx* GetDialButton() const { return dialButton_; }
    wxBitmapButtonEx* GetTransferButton() const { return transferButton_; }
    wxStaticTextEx2* GetTitleControl() const { return titleText_; }

    // The destination as a SIP name-address under the shown name; false for an empty
    // destination and for one that does not parse (logged).
    bool GetDestinationNameAddr(sip::NameAddr& out) const;
    // Whether the shown name matches the search words: each word, in order, must begin one of
    // the name's words (ignoring case) that no earlier search word used; once the name's words
    // are used up the rest match.
    bool Match(std::vector<std::wstring> words) const;
    // Whether the list's filters let the row show; the list shows or hides it.
    void SetShown(bool shown) { shown_ = shown; }
    // The words of a text cut at blanks; runs of blanks give no empty words.
    static std::vector<std::wstring> SplitWords(const std::wstring& text);
    bool GetShown() const { return shown_; }

    // Calls the party; nothing when its destination does not parse.
    void Dial();
    // Announces and transfers the call blind to the party.
    void BlindTransferTo(mdl::ILocalCallChannel& call);
    // Transfers the call waiting for a target to the party.
    void TransferHere();
    void ShowTransferButton();
    void HideTransferButton();
    // A local contact was found for the row's number.
    void OnContactFound(const std::wstring& number, unsigned total,
                        const mdl::IContactSearch::Results& contacts);

    bool AcceptsFocus() const override { return true; }
    void NotifyClicked(wxMouseEvent& event) override;
    void OnCurrentChanged(bool current) override;
    void OnSelectedChanged(bool selected) override;
    void OnHoverStart() override;
    void OnHoverEnd() override;
    // The name control got the keyboard focus: the row becomes current, the focus stays there.
    virtual void OnTitleFocus(wxFocusEvent& event);

private:
    void BuildTitle();
    void SetTimeFromEvent();
    void BuildDateLine(wxBoxSizer* textSizer);
    void BuildButtons(wxBoxSizer* lineSizer);
    void OnKindIconClicked(wxMouseEvent& event);

    HistoryListWindow& list_;
    mdl::LogEvent event_;
    std::wstring destination_;
    std::wstring title_;
    std::wstring label_;
    std::wstring kindIconName_;
    wxDateTime dateTime_;
    bool shown_ = true;
    wxBoxSizer* lineSizer_ = nullptr;
    wxStaticTextEx2* titleText_ = nullptr;
    wxStaticText* dateText_ = nullptr;
    wxBitmapButtonEx* dialButton_ = nullptr;
    wxBitmapButtonEx* transferButton_ = nullptr;
    boost::signals2::scoped_connection lookupConnection_;
    std::vector<std::shared_ptr<boost::signals2::scoped_connection>> transferConnections_;
};

}  // namespace gui
