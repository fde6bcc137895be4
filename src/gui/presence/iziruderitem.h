#pragma once

#include <string>
#include <vector>

#include <wx/datetime.h>
#include <boost/function.hpp>
#include <boost/signals2/connection.hpp>

namespace mdl {

class IZiruDerItemMember;

// The kinds of status card, in the order the side panel sorts them.
struct ZiruDerItemType {
    enum : int {
        Presence = 0,  // the user's own presence card; stays visible beside call cards
        Notice = 1,    // time-stamped; closable by default
        Call = 2,      // while one is registered, only presence and call cards are shown
        Status = 3,    // standing state; not closable by default
    };
};

// Whether the user may close a card; values other than these behave as NotClosable.
struct ZiruDerCloseMode {
    enum : int { Default = 0, Closable = 1, NotClosable = 2 };
};

// The icon at a card's left; other values are kept and draw nothing.
struct ZiruDerIcon {
    enum : int { None = 0, Exclamation = 1, MissedCall = 2, RedStatus = 3 };
};

// How long a self-owned card lives after SetAutoClose.
struct ZiruDerAutoClose {
    enum : int { Short = 1, Long = 2 };
};

// A status card as the views see it: a notice, a call card, a standing status or the user's own
// presence, made of ordered elements. Posted and owned by user-interface code (or by itself after
// SetAutoClose); GUI thread only.
class IZiruDerItem {
public:
    virtual ~IZiruDerItem() = default;

    virtual int GetType() const = 0;
    virtual int GetIcon() const = 0;
    // Local time, whole seconds.
    virtual wxDateTime GetTime() const = 0;
    virtual std::wstring GetTimeText() const = 0;
    virtual std::vector<IZiruDerItemMember*> GetMembers() const = 0;
    virtual bool IsClosable() const = 0;
    // The Close button's action; does nothing unless IsClosable.
    virtual void RequestClose() = 0;
    // Fires when a changed card is published again; views rebuild its row.
    virtual boost::signals2::connection ConnectChanged(const boost::function<void()>& slot) = 0;
    // Fires when the card is withdrawn, before the registry forgets it; views drop its row.
    virtual boost::signals2::connection ConnectClosed(const boost::function<void()>& slot) = 0;
};

}  // namespace mdl
