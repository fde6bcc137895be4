#pragma once

#include <string>

#include "toolkit/listentry.h"

namespace gui {

// An entry of the contacts list: contact rows and the separators between their sections. The
// list orders its entries by group, then by text within a group. GUI thread only.
class ContactListEntry : public ListEntry {
public:
    // The ordering groups: the typed number's row, the contacts separator, the server contacts,
    // the search result separator, the local results, the branding row.
    enum Group {
        kDirectEntry = 0,
        kContactsSeparator = 1,
        kRemote = 2,
        kSearchSeparator = 3,
        kLocal = 4,
        kBranding = 1000
    };

    virtual int GetSortGroup() const = 0;
    virtual std::wstring GetSortText() const = 0;
};

}  // namespace gui
