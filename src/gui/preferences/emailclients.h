#pragma once

#include <string>

#include <wx/arrstr.h>

namespace gui {

// The e-mail applications offered, translated: "Microsoft Outlook", then "Other".
wxArrayString EmailClientEntries();
// The index of the entry equal to `stored` ignoring case, or wxNOT_FOUND.
int FindEmailClient(const wxArrayString& entries, const std::wstring& stored);

}  // namespace gui
