#include "gui/desktop/clipboardtext.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

namespace gui {

void CopyTextToClipboard(const std::wstring& text) {
    if (!wxTheClipboard->Open()) return;
    // The clipboard owns the data object from here on, also when it takes none.
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
}

}  // namespace gui
