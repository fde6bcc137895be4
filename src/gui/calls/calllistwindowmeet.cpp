// The account's meet in the call list: its row under the "Local meet" heading from the moment
// the meet starts connecting until it is over.
#include <wx/intl.h>

#include "calls/calllistheadingitem.h"
#include "calls/calllistwindow.h"
#include "calls/localconfcalllistitem.h"
#include "engine/core/iadhocconfchannel.h"
#include "toolkit/windowfreezer.h"

namespace gui {

void CallListWindow::ConnectMeet() {
    const std::shared_ptr<mdl::adhocconf::IAdHocConfChannel>& meet = m_services.localRows.meet;
    if (!meet) return;
    m_meetConnectingConnection = meet->ConnectOnConnecting(
        [this](const std::shared_ptr<mdl::adhocconf::IAdHocConfChannel>&) { AddMeetRow(); });
    if (meet->IsActive()) AddMeetRow();
}

void CallListWindow::AddMeetRow() {
    if (m_meetRow != nullptr) return;
    const WindowFreezer freezer(this);
    m_meetHeading =
        MakeHeading(CallListItem::kMeetHeading, wxGetTranslation(L"Local meet").ToStdWstring());
    m_meetRow = new LocalConfCallListItem(
        this, this,
        LocalConfCallListItem::Services{.meet = m_services.localRows.meet,
                                        .localCalls = m_services.localCalls,
                                        .remoteSettings = m_services.remoteSettings,
                                        .cards = m_services.cards});
    AddItems({m_meetHeading, m_meetRow});
}

void CallListWindow::RemoveItem(ListItem* item) {
    ListWindow::RemoveItem(item);
    if (item != m_meetRow || m_meetRow == nullptr) return;
    m_meetRow = nullptr;
    RemoveHeading(m_meetHeading);
}

}  // namespace gui
