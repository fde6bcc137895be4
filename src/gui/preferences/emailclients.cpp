/*
 * Supplies the translated e-mail choices and finds a stored answer by its text, so a match depends
 * on the language in use.
 */
#include "preferences/emailclients.h"

#include <wx/intl.h>

namespace gui {

wxArrayString EmailClientEntries() {
    wxArrayString entries;
    entries.Add(_("Microsoft Outlook"));
    entries.Add(_("Other"));
    return entries;
}

int FindEmailClient(const wxArrayString& entries, const std::wstring& stored) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].IsSameAs(stored, false)) return static_cast<int>(i);
    return wxNOT_FOUND;
}

}  // namespace gui
