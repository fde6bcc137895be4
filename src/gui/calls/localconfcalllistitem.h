#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include "calls/calllistitem.h"
#include "sip_manager/bodies/adhocconfparticipant.h"

class MessageDialog;
class wxBitmapButtonEx;
class wxBoxSizer;
class wxContextMenuEvent;
class wxStaticText;

namespace mdl {
class ILocalCallManager;
class IRemoteSettings;
class IZiruDerManager;
namespace adhocconf {
class IAdHocConfChannel;
}
}  // namespace mdl

namespace gui {

class HangupParticipant;
class LocalCallSizer;

// The row of the account's meet under the "Local meet" heading: how many calls are in it, the
// state of the meet's own leg, Hold/Resume and "Hang up all", and while selected one line per
// participant, each of whom can be hung up alone. Leaving a meet of three or more asks whether
// the others may go on. Created by the call list while the meet runs, owned by it; it removes
// itself when the meet is over. GUI thread only.
class LocalConfCallListItem : public CallListItem {
public:
    // What the row needs of the application; each must outlive the row.
    struct Services {
        // The meet; required.
        std::shared_ptr<mdl::adhocconf::IAdHocConfChannel> meet;
        // Places the calls that take participants out of the meet; null: they stay.
        mdl::ILocalCallManager* localCalls = nullptr;
        // The user's own address and name.
        std::function<std::shared_ptr<const mdl::IRemoteSettings>()> remoteSettings{};
        // Where the row's notices appear.
        boost::weak_ptr<mdl::IZiruDerManager> cards{};
    };

    enum CommandId : int { kHangupAllId = 7199, kHoldId = 7299 };

    LocalConfCallListItem(wxWindow* parent, ListWindow* list, Services services,
                          wxWindowID id = wxID_ANY, const wxPoint& position = wxDefaultPosition,
                          const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
                          const wxString& name = "LocalConfCallListItem");
    ~LocalConfCallListItem() override;

    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool selected) override;
    bool SetBackgroundColour(const wxColour& colour) override;

    void UpdateControls();
    void HangUpMeet();
    // Takes one participant out; the user's own line and a meet of two end the whole meet.
    void HangUpParticipant(const mdl::AdHocConfParticipant& participant);
    // "sip:" user id "@" domain, as provisioned.
    std::wstring GetOwnAddress() const;
    std::wstring GetOwnDisplayName() const;

    // What the tests read of the row.
    wxString GetCountLabel() const;
    wxString GetStateLabel() const;
    const std::map<mdl::AdHocConfParticipant, LocalCallSizer*>& GetParticipantLines() const {
        return m_participantLines;
    }
    std::size_t GetParticipantHangupCount() const { return m_participantHangups.size(); }
    MessageDialog* GetQuestion() const { return m_question; }

private:
    using ImageSet = std::array<wxBitmap, 5>;

    void BuildControls();
    void UpdateCountText();
    void UpdateStateText();
    void AddParticipant(const mdl::AdHocConfParticipant& participant);
    void RemoveParticipant(const mdl::AdHocConfParticipant& participant);
    void OnParticipantsChanged(const std::set<mdl::AdHocConfParticipant>& added,
                               const std::set<mdl::AdHocConfParticipant>& removed);
    void OnMeetDisconnected();
    void OnLetMeetContinue();
    void OnHoldBtn();
    void OnButton(wxCommandEvent& event);
    void OnMenuCommand(wxCommandEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void PostCard(const std::wstring& text);
    void LayOutRow();

    Services m_services;
    int m_legState = 16;
    int m_nextLineId;
    wxStaticText* m_countText = nullptr;
    wxStaticText* m_stateText = nullptr;
    wxBitmapButtonEx* m_holdButton = nullptr;
    wxBitmapButtonEx* m_hangupAllButton = nullptr;
    wxBoxSizer* m_participantsSizer = nullptr;
    ImageSet m_holdImages;
    ImageSet m_resumeImages;
    std::map<mdl::AdHocConfParticipant, LocalCallSizer*> m_participantLines;
    // Each stays until its replacing call has been hung up or has ended.
    std::vector<std::unique_ptr<HangupParticipant>> m_participantHangups;
    MessageDialog* m_question = nullptr;
    boost::signals2::scoped_connection m_yesConnection;
    boost::signals2::scoped_connection m_noConnection;
    boost::signals2::scoped_connection m_closedConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_participantsConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_changedConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_disconnectedConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_recordingConnection;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
