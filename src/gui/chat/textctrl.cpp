/*
 * Adds the event handling of the chat text control on top of the native one. The constructor binds
 * the control's own handlers and pushes a second handler for keyboard events, which the destructor
 * has to take off again.
 */
#include "chat/textctrl.h"

#include "chat/safelink.h"
#include "toolkit/propagationhandler.h"

namespace orlisk {

TextCtrl<wxTextCtrl>::TextCtrl(wxWindow* parent, wxWindowID id, const wxString& value,
                               const wxPoint& position, const wxSize& size, long style,
                               const wxValidator& validator, const wxString& name)
    : wxTextCtrl(parent, id, value, position, size, style, validator, name),
      propagation_(new PropagationHandler(PropagationHandler::kKeyboard)) {
    Bind(wxEVT_SIZE, &TextCtrl::OnSize, this);
    Bind(wxEVT_TEXT_URL, &TextCtrl::OnUrl, this);
    Bind(wxEVT_CONTEXT_MENU, &TextCtrl::OnContextMenu, this);
    PushEventHandler(propagation_);
}

TextCtrl<wxTextCtrl>::~TextCtrl() {
    // Popping without deleting leaves the handler to the next line; a window must not reach its
    // base destructor with a handler still pushed.
    PopEventHandler();
    delete propagation_;
}

void TextCtrl<wxTextCtrl>::OnSize(wxSizeEvent& event) {
    Refresh(true);
    event.Skip();
}

void TextCtrl<wxTextCtrl>::OnUrl(wxTextUrlEvent& event) {
    // Links are the peer's text: they open once, on release, and only for the web and mail.
    if (event.GetMouseEvent().LeftUp())
        gui::OpenSafeLink(GetRange(event.GetURLStart(), event.GetURLEnd()).ToStdWstring());
    event.Skip();
}

// Not skipping the control's own request ends it here; requests from other objects pass on.
void TextCtrl<wxTextCtrl>::OnContextMenu(wxContextMenuEvent& event) {
    if (event.GetEventObject() != this) event.Skip();
}

}  // namespace orlisk
