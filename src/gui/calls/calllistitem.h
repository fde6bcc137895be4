#pragma once

#include <memory>

#include "toolkit/listitem.h"

namespace mdl {
class ILocalCallChannel;
}

namespace gui {

// The base of every row of the call list: its kind fixes the row's place in the list (local
// meet, local calls, monitored calls, remote calls and their headings), and a row that drives a
// call on this computer hands it out. Owned by its list; GUI thread only.
class CallListItem : public ListItem {
public:
    // The row kinds, in the list's order.
    enum Kind : int {
        kMeetHeading = 0,
        kMeet = 1,
        kLocalHeading = 2,
        kLocalCall = 3,
        kMonitoredHeading = 4,
        kOwnDeviceCall = 5,
        kRemoteHeading = 6,
        kRemoteCall = 7
    };

    CallListItem(ListWindow* list, int kind, wxWindow* parent, int orientation,
                 wxWindowID id = wxID_ANY, const wxPoint& position = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = 0,
                 const wxString& name = "CallListItem");

    int GetKind() const { return kind_; }
    // The row's call on this computer; none for headings and rows of other calls.
    virtual std::shared_ptr<mdl::ILocalCallChannel> GetChannel() const;

private:
    const int kind_;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
