#include "calls/calllistitem.h"

#include "engine/core/ilocalcallchannel.h"

namespace gui {

wxBEGIN_EVENT_TABLE(CallListItem, ListItem)
wxEND_EVENT_TABLE()

CallListItem::CallListItem(ListWindow* list, int kind, wxWindow* parent, int orientation,
                           wxWindowID id, const wxPoint& position, const wxSize& size, long style,
                           const wxString& name)
    : ListItem(list, parent, orientation, id, position, size, style, name), kind_(kind) {}

std::shared_ptr<mdl::ILocalCallChannel> CallListItem::GetChannel() const { return nullptr; }

}  // namespace gui
