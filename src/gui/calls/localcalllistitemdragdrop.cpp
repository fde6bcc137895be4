// Dragging one local call onto another's row: the drop asks the dragged call to transfer itself
// to the call under the mouse (an attended transfer between two calls of this computer). The
// payload names the dragged call by its id alone; the drop looks it up among the present calls,
// since the call may end during the drag and any program can offer the format.
#include <stdexcept>

#include <wx/dnd.h>

#include "calls/localcalllistitem.h"
#include "engine/core/icontact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "presence/ziruderitem.h"
#include "toolkit/transferdataobject.h"

namespace gui {

namespace {

orlisk::LogChannel g_dragChannel(L"gui");

// The id of the call being dragged from a row of this process; empty while none is. A drop
// target needs it before the payload can be read, to refuse the dragged row itself.
std::wstring& DraggedCallId() {
    static std::wstring id;
    return id;
}

std::wstring DisplayName(const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    try {
        if (const std::shared_ptr<mdl::IContact> contact = call->GetRemoteContact())
            return LocalCallListItem::Tr(contact->GetDisplayName());
    } catch (const std::exception& e) {
        ORLISK_LOG(g_dragChannel, orlisk::sev::error)
            << L"A CATCH_ALL exception occurred: " << orlisk::Utf8ToWideString(e.what());
    }
    return {};
}

}  // namespace

void LocalCallListItem::OnMouseMotion(wxMouseEvent& event) {
    event.Skip();
    if (!event.LeftIsDown()) return;
    if (m_transferPending) m_channel->TransferCancelClick();
    if (!m_channel->CanTransfer()) return;
    // The toolkit begins a drag only while it handles the pressed pointer's own event: started
    // any later, the drag ends at once without a drop.
    StartDrag();
}

void LocalCallListItem::StartDrag() {
    TransferDataObject payload(m_channel->GetName());
    wxDropSource source(payload, this);
    DraggedCallId() = m_channel->GetName();
    source.DoDragDrop(wxDrag_AllowMove | wxDrag_DefaultMove);
    DraggedCallId().clear();
}

LocalCallListItem::DropTarget::DropTarget(LocalCallListItem& row)
    : wxDropTarget(new TransferDataObject()), m_row(row) {}

wxDragResult LocalCallListItem::DropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult suggested) {
    return OnDragOver(x, y, suggested);
}

wxDragResult LocalCallListItem::DropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult) {
    return DraggedCallId() == m_row.m_channel->GetName() ? wxDragNone : wxDragMove;
}

bool LocalCallListItem::DropTarget::OnDrop(wxCoord, wxCoord) {
    return DraggedCallId() != m_row.m_channel->GetName();
}

wxDragResult LocalCallListItem::DropTarget::OnData(wxCoord, wxCoord, wxDragResult suggested) {
    if (!GetData()) return wxDragNone;
    return TransferReceivedCall(suggested);
}

wxDragResult LocalCallListItem::DropTarget::TransferReceivedCall(wxDragResult suggested) {
    const std::wstring& id = static_cast<TransferDataObject*>(GetDataObject())->GetChannelId();
    const std::shared_ptr<mdl::ILocalCallChannel>& target = m_row.m_channel;
    mdl::ILocalCallManager* calls = m_row.m_services.localCalls;
    const std::shared_ptr<mdl::ILocalCallChannel> dragged =
        calls != nullptr && !id.empty() ? calls->GetCall(id) : nullptr;
    if (!dragged || dragged == target || dragged->GetName() == target->GetName() ||
        !dragged->CanTransfer()) {
        ORLISK_LOG(g_dragChannel, orlisk::sev::info)
            << L"LocalCallListItem::DropTarget::TransferReceivedCall: refused, no call that can "
               L"be transferred here: "
            << id.substr(0, 64);
        return wxDragNone;
    }
    try {
        dragged->TransferToChannel(target);
    } catch (const std::runtime_error& e) {
        ORLISK_LOG(g_dragChannel, orlisk::sev::error)
            << L"LocalCallListItem::DropTarget::TransferReceivedCall: "
            << orlisk::Utf8ToWideString(e.what());
        return wxDragNone;
    }
    PostCard(m_row.m_services.cards,
             orlisk::FillPlaceholders(Tr(L"Attended transfer: %1% to %2%"),
                                      {DisplayName(dragged), DisplayName(target)}),
             mdl::ZiruDerAutoClose::Short, mdl::ZiruDerIcon::None);
    return suggested;
}

}  // namespace gui
