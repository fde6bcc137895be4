// The call list as an object: its rows and headings, the engine's call signals it follows, and
// the view's commands it answers.
#include "calls/calllistwindow.h"

#include <algorithm>

#include <wx/intl.h>
#include <wx/sizer.h>

#include "calls/calllistheadingitem.h"
#include "calls/calllistorder.h"
#include "calls/imusicplayercontroller.h"
#include "engine/core/icontactsearch.h"
#include "engine/core/ihttpcallchannel.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/iremotecallchannel.h"
#include "engine/core/iremotecallmanager.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "presence/ziruderitem.h"
#include "toolkit/windowfreezer.h"
#include "views/abstractview.h"

namespace gui {

namespace {

orlisk::LogChannel g_listChannel(L"gui");

std::wstring Tr(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

CallRowOrderKey OrderKey(const ListItem* item) {
    const auto* row = dynamic_cast<const CallListItem*>(item);
    CallRowOrderKey key;
    key.kind = row != nullptr ? row->GetKind() : 0;
    if (const auto* remote = dynamic_cast<const RemoteCallListItem*>(item)) {
        key.mediaService = remote->GetMediaService();
        key.queuedTimestamp = remote->GetQueuedTimestamp();
    }
    return key;
}

}  // namespace

CallListWindow::CallListWindow(AbstractView* view, wxWindow* parent, Services services,
                               wxWindowID id, const wxPoint& position, const wxSize& size,
                               long style, const wxString& name)
    : ListWindow(parent, id, position, size, style | wxVSCROLL, name),
      m_services(std::move(services)),
      m_view(view) {
    if (m_view != nullptr) {
        m_attendantOperationConnection = m_view->ConnectAttendantOperation(
            [this](const MenuAttendantOperation& operation) { OnAttendantOperation(operation); });
    }
    SetOrderFunction(
        [](ListItem* a, ListItem* b) { return CompareRows(OrderKey(a), OrderKey(b)); });
    UpdateEmptyPlaceholder();
    m_startTimer = std::make_unique<mdl::AsyncExec>([this] { Start(); }, 0, true);
    if (m_services.makeContactSearch) {
        if (auto search = m_services.makeContactSearch())
            m_lookup = std::make_unique<LocalContactLookup>(std::move(search));
    }
    m_services.localRows.contacts = m_lookup.get();
    if (m_services.myCalls != nullptr) {
        m_ownDeviceCallTerminatedConnection = m_services.myCalls->ConnectHttpChannelTerminated(
            [this](const auto& call) { OnHttpCallTerminated(call); });
    }
}

CallListWindow::~CallListWindow() {
    // Rows still listening to their calls go before the lookup and the cards they use.
    m_callStateConnections.clear();
    RemoveAllItems();
}

void CallListWindow::AddItemToSizer(ListItem* item) { GetMainSizer()->Add(item, 0, wxEXPAND, 0); }

void CallListWindow::PrependItemToSizer(ListItem* item) {
    GetMainSizer()->Prepend(item, 0, wxEXPAND, 0);
}

void CallListWindow::InsertItemToSizer(size_t index, ListItem* item) {
    GetMainSizer()->Insert(index, item, 0, wxEXPAND, 0);
}

void CallListWindow::Start() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    for (const auto& call : m_services.localCalls->GetCalls()) AddLocalCall(call);
    if (m_services.myCalls != nullptr) {
        for (const auto& call : m_services.myCalls->GetHttpChannels()) AddMyRemoteCall(call);
    }
    RefreshRemoteCalls();
    m_callCreatedConnection = m_services.localCalls->ConnectCallCreated(
        [this](const auto& call) { OnLocalCallCreated(call); });
    m_callTerminatedConnection = m_services.localCalls->ConnectCallTerminated(
        [this](const auto& call) { OnLocalCallTerminated(call); });
    if (m_services.remoteCalls != nullptr) {
        m_remoteCallCreatedConnection = m_services.remoteCalls->ConnectOnRemoteCallCreated(
            [this](const auto& call) { OnRemoteCallCreated(call); });
    }
    if (m_services.myCalls != nullptr) {
        m_ownDeviceCallCreatedConnection = m_services.myCalls->ConnectHttpChannelCreated(
            [this](const auto& call) { OnRemoteHttpCallCreated(call); });
    }
    if (m_view != nullptr) {
        m_focusRequestConnection = m_view->ConnectFocusCallList([this] { FocusFirstRow(); });
        m_callOperationConnection = m_view->ConnectCallOperation(
            [this](const MenuCallOperation& operation) { OnCallOperation(operation); });
    }
    ConnectSoundSettings();
    ConnectMeet();
    UpdateEmptyPlaceholder();
    // The timer runs this very callback; it goes once the callback has returned.
    m_startTimer.reset();
}

void CallListWindow::AddLocalCall(const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    if (call->IsConferenceCall()) return;
    const WindowFreezer freezer(this);
    std::vector<ListItem*> batch;
    if (++m_localCallCount == 1) {
        m_localHeading = MakeHeading(CallListItem::kLocalHeading, Tr(L"Local calls"));
        batch.push_back(m_localHeading);
        UpdateEmptyPlaceholder();
    }
    auto* row = new LocalCallListItem(this, this, call, false, m_services.localRows, wxID_ANY,
                                      wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                                      "LocalCallListItem");
    batch.push_back(row);
    AddItems(batch);
    SetCurrentItem(row);
    m_callStateConnections[call->GetName()] =
        call->ConnectStateChanged([this](const auto&) { UpdateRemoteRows(); });
    UpdateRemoteRows();
}

void CallListWindow::OnLocalCallCreated(const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    AddLocalCall(call);
    UpdateMicMuteCard();
    UpdateSpeakerMuteCard();
    CreateMusicPlayerController()->Pause();
}

void CallListWindow::OnLocalCallTerminated(const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    const std::wstring name = call->GetName();
    if (m_callStateConnections.erase(name) == 0) return;
    UpdateRemoteRows();
    if (--m_localCallCount == 0) {
        RemoveHeading(m_localHeading);
        UpdateEmptyPlaceholder();
        RemoveSoundCards();
    }
    RestartRemoteRefresh();
    ORLISK_LOG(g_listChannel, orlisk::sev::info) << L"Done with channel " << name;
}

void CallListWindow::RestartRemoteRefresh() {
    // Replacing the timer cancels a refresh still pending: ends within 10 ms refresh once.
    m_refreshTimer = std::make_unique<mdl::AsyncExec>([this] { RefreshRemoteCalls(); }, 0, true);
}

void CallListWindow::OnRemoteCallCreated(const std::shared_ptr<mdl::IRemoteCallChannel>& call) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_listChannel, orlisk::sev::info)
        << L"CallListWindow::OnRemoteCallCreated: Call: " << call->GetCallId();
    mdl::IRemoteCallChannel::Params local, remote;
    call->GetLocalTargetParams(local);
    call->GetRemoteTargetParams(remote);
    if (!ShouldDisplayRemoteCall(local, remote) || call->IsOwnDevice() || call->IsLocalCall() ||
        call->IsFromUser())
        return;
    AddRemoteCall(call);
}

void CallListWindow::AddRemoteCall(const std::shared_ptr<mdl::IRemoteCallChannel>& call) {
    ORLISK_LOG(g_listChannel, orlisk::sev::info)
        << L"CallListWindow::AddRemoteCall: Call: " << call->GetCallId();
    ++m_remoteCallCount;
    const WindowFreezer freezer(this);
    if (m_remoteCallCount == 1) {
        m_remoteHeading = MakeHeading(CallListItem::kRemoteHeading, Tr(L"Remote calls"));
        AddItem(m_remoteHeading);
        UpdateEmptyPlaceholder();
    }
    AddItem(new RemoteCallListItem(this, this, call, m_services.remoteRows, wxID_ANY,
                                   wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                                   "RemoteCallListItem"));
}

void CallListWindow::OnRemoteHttpCallCreated(const std::shared_ptr<mdl::IHttpCallChannel>& call) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_listChannel, orlisk::sev::info)
        << L"CallListWindow::OnRemoteHttpCallCreated: Call: " << call->GetCallId();
    AddMyRemoteCall(call);
}

void CallListWindow::AddMyRemoteCall(const std::shared_ptr<mdl::IHttpCallChannel>& call) {
    const std::wstring callId = call->GetCallId();
    const auto refuse = [&callId](const wchar_t* why) {
        ORLISK_LOG(g_listChannel, orlisk::sev::info)
            << L"CallListWindow::AddMyRemoteCall: Not adding Call: " << callId << why;
    };
    if (!callId.empty() && m_services.localCalls->OwnsCallId(callId))
        return refuse(L", because it is a known call");
    if (const auto remote = call->GetRemoteCallChannel()) {
        mdl::IRemoteCallChannel::Params local, party;
        remote->GetLocalTargetParams(local);
        remote->GetRemoteTargetParams(party);
        if (!ShouldDisplayRemoteCall(local, party))
            return refuse(L", because ShouldDisplayRemoteCall returned false");
        if (remote->IsOwnDevice() && remote->IsLocalCall())
            return refuse(L" because it's own device and local");
    }
    if (call->GetState() == mdl::ILocalCallChannel::kTerminated)
        return refuse(L", because it's terminated");
    // A call the refresh finds again keeps its one row.
    if (m_callStateConnections.contains(call->GetName())) return;
    ORLISK_LOG(g_listChannel, orlisk::sev::info)
        << L"CallListWindow::AddMyRemoteCall: Call: " << callId;
    m_ownDeviceCallCount = OwnDeviceCalls(0);
    const WindowFreezer freezer(this);
    std::vector<ListItem*> batch;
    if (m_ownDeviceCallCount >= 1 && m_ownDeviceHeading == nullptr) {
        m_ownDeviceHeading = MakeHeading(CallListItem::kMonitoredHeading, Tr(L"Monitored calls"));
        batch.push_back(m_ownDeviceHeading);
        UpdateEmptyPlaceholder();
    }
    auto* row = new LocalCallListItem(this, this, call, true, m_services.localRows, wxID_ANY,
                                      wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                                      "LocalCallListItem");
    batch.push_back(row);
    AddItems(batch);
    SetCurrentItem(row);
    // The row holds the call; the list's handler names it by the row's own channel.
    m_callStateConnections[call->GetName()] = call->ConnectStateChanged(
        [this, weak = std::weak_ptr<mdl::IHttpCallChannel>(call)](const auto&) {
            if (const auto held = weak.lock()) OnHttpCallStateChanged(held);
        });
    UpdateRemoteRows();
}

int CallListWindow::OwnDeviceCalls(int ending) const {
    if (m_services.myCalls == nullptr) return 0;
    return std::max(0, static_cast<int>(m_services.myCalls->GetHttpChannelCount()) - ending);
}

void CallListWindow::OnHttpCallStateChanged(const std::shared_ptr<mdl::IHttpCallChannel>& call) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (call->GetState() != mdl::ILocalCallChannel::kTerminated) return;
    ORLISK_LOG(g_listChannel, orlisk::sev::info)
        << L"CallListWindow::OnHttpCallStateChanged: Call: " << call->GetCallId()
        << L". Terminated";
    if (m_callStateConnections.erase(call->GetName()) == 0) return;
    UpdateRemoteRows();
    m_ownDeviceCallCount = OwnDeviceCalls(1);
    if (m_ownDeviceCallCount < 1 && m_ownDeviceHeading != nullptr) {
        RemoveHeading(m_ownDeviceHeading);
        UpdateEmptyPlaceholder();
        RemoveSoundCards();
    }
    RestartRemoteRefresh();
}

void CallListWindow::OnHttpCallTerminated(const std::shared_ptr<mdl::IHttpCallChannel>& call) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    ORLISK_LOG(g_listChannel, orlisk::sev::info)
        << L"CallListWindow::OnHttpCallTerminated: Call: " << call->GetCallId();
    OnHttpCallStateChanged(call);
}

void CallListWindow::DoRemoteCallTerminated(RemoteCallListItem* row) {
    ORLISK_LOG(g_listChannel, orlisk::sev::info) << L"CallListWindow::DoRemoteCallTerminated:";
    if (IndexOf(row) < 0) return;
    const WindowFreezer freezer(this);
    if (--m_remoteCallCount == 0) {
        RemoveHeading(m_remoteHeading);
        UpdateEmptyPlaceholder();
    }
    RemoveItem(row);
}

void CallListWindow::UpdateRemoteRows() {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    for (ListItem* item : GetItems()) {
        if (auto* row = dynamic_cast<RemoteCallListItem*>(item)) row->Refresh();
    }
}

void CallListWindow::RefreshRemoteCalls() {
    ++m_remoteRefreshCount;
    const WindowFreezer freezer(this);
    std::vector<RemoteCallListItem*> rows;
    for (ListItem* item : GetItems()) {
        if (auto* row = dynamic_cast<RemoteCallListItem*>(item)) rows.push_back(row);
    }
    for (RemoteCallListItem* row : rows) DoRemoteCallTerminated(row);
    if (m_services.remoteCalls == nullptr) return;
    for (const auto& call : m_services.remoteCalls->GetRemoteCalls()) OnRemoteCallCreated(call);
    if (m_services.myCalls == nullptr) return;
    const std::vector<ListItem*> items = GetItems();
    for (const auto& call : m_services.myCalls->GetHttpChannels()) {
        const bool shown = std::any_of(items.begin(), items.end(), [&call](ListItem* item) {
            const auto* row = dynamic_cast<const LocalCallListItem*>(item);
            return row != nullptr && row->GetKind() == CallListItem::kOwnDeviceCall &&
                   row->GetChannel() == call;
        });
        if (!shown) OnRemoteHttpCallCreated(call);
    }
}

void CallListWindow::UpdateEmptyPlaceholder() {
    const bool empty = m_localCallCount == 0 && m_remoteCallCount == 0 && m_ownDeviceCallCount == 0;
    if (empty && m_emptyRow == nullptr) {
        m_emptyRow =
            MakeHeading(CallListItem::kLocalHeading, Tr(L"There are currently no active calls"));
        AddItem(m_emptyRow);
    } else if (!empty) {
        RemoveHeading(m_emptyRow);
    }
}

CallListHeadingItem* CallListWindow::MakeHeading(int kind, const std::wstring& text) {
    return new CallListHeadingItem(this, this, kind, text);
}

void CallListWindow::RemoveHeading(CallListHeadingItem*& heading) {
    if (heading == nullptr) return;
    RemoveItem(heading);
    heading = nullptr;
}

std::shared_ptr<mdl::ILocalCallChannel> CallListWindow::GetSelectedLocalCall() const {
    auto* row = dynamic_cast<LocalCallListItem*>(GetListItemDescendantHasFocus());
    return row != nullptr ? row->GetChannel() : nullptr;
}

std::shared_ptr<mdl::ILocalCallChannel> CallListWindow::GetCurrentLocalCall() const {
    auto* row = dynamic_cast<LocalCallListItem*>(GetCurrentItem());
    return row != nullptr ? row->GetChannel() : nullptr;
}

void CallListWindow::FocusFirstRow() {
    for (ListItem* item : GetItems()) {
        if (!item->AcceptsFocus()) continue;
        // A row that has the focus keeps it: taking it again would hand it on to its first control.
        if (!item->IsFocused()) item->TakeFocus(true);
        return;
    }
}

void CallListWindow::OnCallOperation(MenuCallOperation operation) {
    if (auto* row = dynamic_cast<LocalCallListItem*>(GetCurrentItem()))
        row->DoCallAction(static_cast<int>(operation));
}

CallListItem* CallListWindow::SelectedCallRow() const {
    return dynamic_cast<CallListItem*>(GetListItemDescendantHasFocus());
}

void CallListWindow::OnAttendantOperation(MenuAttendantOperation operation) {
    switch (operation) {
        case MenuAttendantOperation::kSendSms:
        case MenuAttendantOperation::kStartChat:
            if (SelectedCallRow() == nullptr) FocusFirstRow();
            break;
        case MenuAttendantOperation::kCallsUp:
            if (SelectedCallRow() != nullptr)
                SelectPreviousItem();
            else
                FocusFirstRow();
            break;
        case MenuAttendantOperation::kCallsDown:
            if (SelectedCallRow() != nullptr)
                SelectNextItem();
            else
                FocusFirstRow();
            break;
        default: break;
    }
}

}  // namespace gui
