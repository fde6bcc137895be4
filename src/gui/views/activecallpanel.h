#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/core/ilocalcallmanager.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/menucontent.h"
#include "views/menuoperation.h"

class wxBoxSizer;
class wxStaticText;

namespace sip {
class NameAddr;
}

namespace mdl {
class ILocalCallChannel;
}

namespace gui {

class AbstractView;
class LinkButton;

// The strip of the ACD bar that shows the one call the agent is busy with: the remote party, the
// call's state and who diverted it, with links to answer, hang up and the further call options
// (recording, hold or resume, park). It follows the local call manager: every new call becomes
// the shown one, and when the shown call ends the first connected call, else the first held one,
// takes its place. It carries out the view's call-menu operations on the shown call and tells by
// a signal whether that call carries a help number. GUI thread only.
class ActiveCallPanel final : public AbstractPanel {
public:
    using HelpSignal = boost::signals2::signal<void(bool)>;

    // Follows the view services' local call manager; without one (no account) it stays empty.
    ActiveCallPanel(AbstractView* view, wxWindow* parent, wxSizer* outer, int growth);
    ~ActiveCallPanel() override;

    boost::signals2::connection ConnectHelpAvailable(const HelpSignal::slot_type& slot);
    // The shown call's help number; false without a call or when the call has none.
    bool GetHelpNumber(sip::NameAddr& out) const;
    std::shared_ptr<mdl::ILocalCallChannel> GetCurrentCall() const { return call_; }

    void Answer();
    void Hangup();
    void ToggleHold();
    void ToggleRecording();
    // Record, Hold or Resume, Park: the "Call Options" entries for the shown call.
    std::vector<MenuContent> GetCallOptionsMenu() const;
    void OnCallOptionSelected(int index);
    void OnCallOperation(const MenuCallOperation& operation);

    // For the tests and the view: the texts and links as shown.
    wxStaticText* GetCallerText() const { return caller_; }
    wxStaticText* GetStateText() const { return state_; }
    wxStaticText* GetInformationText() const { return information_; }
    wxStaticText* GetDivertedText() const { return diverted_; }
    LinkButton* GetAnswerLink() const { return answer_; }
    LinkButton* GetHangupLink() const { return hangup_; }
    LinkButton* GetOptionsLink() const { return options_; }
    // Whether the call rows are on show.
    bool IsShowingCall() const;

    // As wide as the links need: the texts shorten to the width the panel gets, so that a long
    // caller name cannot take the bar's width from the status cards beside it.
    wxSize GetMinSize() const override;

    // The call to show: the first connected call, else the first held one, other than `ended`.
    static std::shared_ptr<mdl::ILocalCallChannel> PickCurrentCall(
        mdl::ILocalCallManager& calls, const std::shared_ptr<mdl::ILocalCallChannel>& ended = {});

private:
    void OnCallCreated(const std::shared_ptr<mdl::ILocalCallChannel>& call);
    void OnCallTerminated(const std::shared_ptr<mdl::ILocalCallChannel>& call);
    void TakeCall(const std::shared_ptr<mdl::ILocalCallChannel>& call);
    void ShowRows(bool show);
    void UpdateCallInfo();
    bool CanRecord() const;
    // Gives the caller and state texts what the top row leaves beside the links, the state first.
    void FitTexts();
    int LinksWidth() const;

    mdl::ILocalCallManager* calls_;
    wxBoxSizer* topRow_ = nullptr;
    wxStaticText* caller_ = nullptr;
    wxStaticText* state_ = nullptr;
    wxStaticText* information_ = nullptr;
    wxStaticText* diverted_ = nullptr;
    LinkButton* answer_ = nullptr;
    LinkButton* hangup_ = nullptr;
    LinkButton* options_ = nullptr;
    std::shared_ptr<mdl::ILocalCallChannel> call_;
    HelpSignal helpAvailable_;
    mdl::ILocalCallManager::Connection created_;
    mdl::ILocalCallManager::Connection terminated_;
    std::shared_ptr<boost::signals2::scoped_connection> stateChanged_;
    boost::signals2::scoped_connection operation_;
    std::vector<boost::signals2::scoped_connection> links_;
};

}  // namespace gui
