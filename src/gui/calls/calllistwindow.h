#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include "calls/localcalllistitem.h"
#include "calls/localcontactlookup.h"
#include "calls/remotecalllistitem.h"
#include "engine/core/ilocalcallmanager.h"
#include "orliskutils/threadchecker.h"
#include "toolkit/listwindow.h"
#include "views/menuoperation.h"

namespace mdl {
class AsyncExec;
class IContactSearch;
class IHttpCallChannel;
class IMyCallManager;
class IRemoteCallChannel;
class IRemoteCallManager;
class ISoundSettings;
class IZiruDerManager;
class ZiruDerItem;
}  // namespace mdl

namespace gui {

class AbstractView;
class CallListHeadingItem;
class CallListItem;
class LocalConfCallListItem;

// The scrolled list of every active call: the calls on this computer and the calls the server
// reports that the user may pick up, each sort under its heading, a placeholder while there is
// none. It follows the engine's call signals, forwards the view's call and attendant commands to
// its rows, looks up the names of unnamed callers and warns through status cards when a call
// would not be heard (muted microphone or speakers, no sound device). A child window of the call
// list panel; GUI thread only, where the engine raises its signals.
class CallListWindow : public ListWindow {
public:
    // What the list needs of the application; each must outlive the list.
    struct Services {
        // The calls on this computer; required.
        mdl::ILocalCallManager* localCalls = nullptr;
        // The calls the server reports; null: no remote rows.
        mdl::IRemoteCallManager* remoteCalls = nullptr;
        // The calls on the user's other devices this computer controls; null: none is shown.
        mdl::IMyCallManager* myCalls = nullptr;
        // Mute and device state; null: no sound warnings.
        mdl::ISoundSettings* sound = nullptr;
        // Where the warning cards appear.
        boost::weak_ptr<mdl::IZiruDerManager> cards{};
        // The local contact store for unnamed callers; null: none is looked up.
        std::function<std::unique_ptr<mdl::IContactSearch>()> makeContactSearch{};
        // What the local call rows need (their contact lookup is the list's own).
        LocalCallListItem::Services localRows{};
        // What the remote call rows need (their owning list is this one).
        RemoteCallListItem::Services remoteRows{};
        // The user's own address for the meet row (the meet itself is `localRows.meet`).
        std::function<std::shared_ptr<const mdl::IRemoteSettings>()> remoteSettings{};
    };

    CallListWindow(AbstractView* view, wxWindow* parent, Services services,
                   wxWindowID id = wxID_ANY, const wxPoint& position = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = 0,
                   const wxString& name = "CallListWindow");
    ~CallListWindow() override;

    void AddItemToSizer(ListItem* item) override;
    // The meet's heading goes with the meet's row.
    void RemoveItem(ListItem* item) override;
    void PrependItemToSizer(ListItem* item) override;
    void InsertItemToSizer(size_t index, ListItem* item) override;

    // The call of the selected row, the one that holds the keyboard focus itself or in one of
    // its controls (a second click on a row hands the focus on to its first control), when it
    // is a row of a call on this computer.
    std::shared_ptr<mdl::ILocalCallChannel> GetSelectedLocalCall() const;
    std::shared_ptr<mdl::ILocalCallChannel> GetCurrentLocalCall() const;

    // A remote row whose call ended or became one of the user's own: the row goes.
    void DoRemoteCallTerminated(RemoteCallListItem* row);
    // Every remote row re-reads its call, among other things whether it may be picked up now.
    void UpdateRemoteRows();
    // Drops every remote row and rebuilds them from the manager's present calls.
    void RefreshRemoteCalls();
    // The first row that takes the keyboard focus gets it (headings never do).
    void FocusFirstRow();
    void OnCallOperation(MenuCallOperation operation);
    void OnAttendantOperation(MenuAttendantOperation operation);

    // Sound warnings.
    void UpdateMicMuteCard();
    void UpdateSpeakerMuteCard();
    void UpdateNoDeviceCard(bool devicesPresent);
    void RemoveSoundCards();
    void UnmuteMicrophone();
    void UnmuteSpeakers();

    // The row of the account's meet; none while the meet is not set up.
    LocalConfCallListItem* GetMeetRow() const { return m_meetRow; }

    // What the tests read of the list.
    int GetLocalCallCount() const { return m_localCallCount; }
    int GetRemoteCallCount() const { return m_remoteCallCount; }
    int GetOwnDeviceCallCount() const { return m_ownDeviceCallCount; }
    // How many times the remote rows were rebuilt.
    int GetRemoteRefreshCount() const { return m_remoteRefreshCount; }
    const mdl::ZiruDerItem* GetMicMuteCard() const { return m_micMuteCard.get(); }
    const mdl::ZiruDerItem* GetSpeakerCard() const { return m_speakerCard.get(); }
    const mdl::ZiruDerItem* GetNoDeviceCard() const { return m_noDeviceCard.get(); }

private:
    void Start();
    void ConnectMeet();
    void AddMeetRow();
    void AddLocalCall(const std::shared_ptr<mdl::ILocalCallChannel>& call);
    void OnLocalCallCreated(const std::shared_ptr<mdl::ILocalCallChannel>& call);
    void OnLocalCallTerminated(const std::shared_ptr<mdl::ILocalCallChannel>& call);
    void OnRemoteCallCreated(const std::shared_ptr<mdl::IRemoteCallChannel>& call);
    void AddRemoteCall(const std::shared_ptr<mdl::IRemoteCallChannel>& call);
    void OnRemoteHttpCallCreated(const std::shared_ptr<mdl::IHttpCallChannel>& call);
    void AddMyRemoteCall(const std::shared_ptr<mdl::IHttpCallChannel>& call);
    void OnHttpCallStateChanged(const std::shared_ptr<mdl::IHttpCallChannel>& call);
    void OnHttpCallTerminated(const std::shared_ptr<mdl::IHttpCallChannel>& call);
    // The number of own-device calls the manager holds, less `ending`, never below 0.
    int OwnDeviceCalls(int ending) const;
    void UpdateEmptyPlaceholder();
    CallListHeadingItem* MakeHeading(int kind, const std::wstring& text);
    // Removes and destroys the heading; nothing when there is none.
    void RemoveHeading(CallListHeadingItem*& heading);
    void RestartRemoteRefresh();
    CallListItem* SelectedCallRow() const;
    void ConnectSoundSettings();
    // Puts a new one-text error card into `slot`.
    void ShowErrorCard(std::unique_ptr<mdl::ZiruDerItem>& slot, const std::wstring& text);
    // A warning with a link that removes its cause and closes the card.
    std::unique_ptr<mdl::ZiruDerItem> MakeMuteCard(const std::wstring& text,
                                                   const std::wstring& link,
                                                   const std::wstring& toolTip,
                                                   void (CallListWindow::*action)(),
                                                   boost::signals2::scoped_connection& click);

    Services m_services;
    int m_localCallCount = 0;
    int m_remoteCallCount = 0;
    int m_remoteRefreshCount = 0;
    int m_ownDeviceCallCount = 0;
    CallListHeadingItem* m_localHeading = nullptr;
    CallListHeadingItem* m_remoteHeading = nullptr;
    CallListHeadingItem* m_ownDeviceHeading = nullptr;
    CallListHeadingItem* m_emptyRow = nullptr;
    CallListHeadingItem* m_meetHeading = nullptr;
    LocalConfCallListItem* m_meetRow = nullptr;
    std::shared_ptr<boost::signals2::scoped_connection> m_meetConnectingConnection;
    mdl::ILocalCallManager::Connection m_callCreatedConnection;
    mdl::ILocalCallManager::Connection m_callTerminatedConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_remoteCallCreatedConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_ownDeviceCallCreatedConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_ownDeviceCallTerminatedConnection;
    boost::signals2::scoped_connection m_focusRequestConnection;
    boost::signals2::scoped_connection m_callOperationConnection;
    boost::signals2::scoped_connection m_attendantOperationConnection;
    std::unique_ptr<mdl::AsyncExec> m_startTimer;
    std::unique_ptr<mdl::AsyncExec> m_refreshTimer;
    std::unique_ptr<LocalContactLookup> m_lookup;
    AbstractView* m_view;
    boost::signals2::scoped_connection m_micCardLinkConnection;
    boost::signals2::scoped_connection m_speakerCardLinkConnection;
    std::unique_ptr<mdl::ZiruDerItem> m_micMuteCard;
    std::unique_ptr<mdl::ZiruDerItem> m_speakerCard;
    std::unique_ptr<mdl::ZiruDerItem> m_noDeviceCard;
    std::shared_ptr<boost::signals2::scoped_connection> m_micMuteChangedConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_speakerMuteChangedConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_devicesChangedConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_devicesCheckedConnection;
    std::map<std::wstring, mdl::ILocalCallManager::Connection> m_callStateConnections;
    // Where the engine raises the signals this object hears; checked in debug builds.
    orlisk::ThreadChecker threadChecker_;
};

}  // namespace gui
