#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/core/ilocalcallmanager.h"
#include "engine/core/iremotecallchannel.h"
#include "engine/core/remoteid.h"
#include "sipstack/message/uri.h"

namespace mdl {

class IUserAccount;

// A remote call built from the dialogs of one SIP call id: it picks the dialog that matters (an
// early fork first, then a confirmed one), derives both parties, the status text and whether the
// call runs on one of the user's devices, and keeps what a pick-up needs. The remote call
// manager feeds it its dialogs; a call created or ended on this computer re-runs the update, so
// the local-call flag follows. GUI thread only.
class RemoteCallChannel final : public IRemoteCallChannel {
public:
    // The leg a pick-up replaces and the party it calls.
    struct PickupInfo {
        std::wstring callId;
        std::wstring targetTag;
        std::wstring otherTag;
        sip::Uri target;
        RemoteId party;
        bool early = false;
    };

    RemoteCallChannel(IUserAccount& account, const DialogInfo& first);
    ~RemoteCallChannel() override;
    RemoteCallChannel(const RemoteCallChannel&) = delete;
    RemoteCallChannel& operator=(const RemoteCallChannel&) = delete;

    // A dialog whose id is stored already is left as it was.
    void AddDialog(const DialogInfo& dialog);
    void UpdateDialog(const DialogInfo& dialog);
    // Terminates the call when its last dialog goes.
    void RemoveDialog(const DialogInfo& dialog);
    // The call keeps its last values.
    void Terminate();

    std::wstring GetStatusText() const override { return statusText_; }
    std::wstring GetQueuedTimestamp() const override;
    std::wstring GetMediaService() const override;
    bool GetState(DialogInfo::State& state) const override { return current_.GetState(state); }
    bool GetEvent(DialogInfo::Event& event) const override { return current_.GetEvent(event); }
    bool GetCode(std::int32_t& code) const override { return current_.GetCode(code); }
    bool GetDuration(std::int32_t& seconds) const override { return current_.GetDuration(seconds); }
    std::wstring GetCallId() const override;
    std::wstring GetFromDisplayName() const override;
    std::wstring GetFromNumber() const override;
    bool IsFromInternal() const override { return from_.internal; }
    std::wstring GetToDisplayName() const override;
    std::wstring GetToNumber() const override;
    bool IsToInternal() const override { return to_.internal; }
    bool IsLocalCall() const override { return localCall_; }
    bool IsOwnDevice() const override { return ownDevice_; }
    bool GetHistoryKind(DialogHistoryEntry::Kind& kind) const override;
    bool GetHistoryParty(RemoteId& party) const override;
    int IsFromReplacedSide() const override { return fromReplaced_; }
    bool GetTo(RemoteId& party) const override;
    bool GetTargetParamsFor(const sip::Uri& identity, Params& params) const override;
    bool GetRemoteIdentityTargetParams(Params& params) const override;
    bool GetFrom(RemoteId& party) const override;
    std::wstring GetFromAnswerPlace() const override { return from_.answerPlace; }
    std::wstring GetToAnswerPlace() const override { return to_.answerPlace; }
    bool IsFromUser() const override;
    void GetLocalTargetParams(Params& params) const override;
    void GetRemoteTargetParams(Params& params) const override;
    void PickUp() override;
    bool CanPickUp() const override { return pickup_.has_value(); }
    // Nothing fills it yet; the local API lists it.
    std::wstring GetInfo() const override { return {}; }
    boost::signals2::connection ConnectUpdated(std::function<void()> slot) override;
    boost::signals2::connection ConnectTerminated(std::function<void()> slot) override;

private:
    // One side of the call as the current dialog names it; URIs and tags a newer dialog lacks
    // keep their last values.
    struct Party {
        std::optional<RemoteId> id;
        bool internal = false;
        bool queued = false;
        bool parked = false;
        bool hasTarget = false;
        sip::Uri target;
        bool hasIdentity = false;
        sip::Uri identity;
        std::wstring tag;
        std::wstring answerPlace;
    };

    void Update();
    void ReadSide(Party& party, bool local);
    bool TestOwnDevice() const;
    bool TestLocalCall() const;
    void ChooseReplacedSide();
    void RecordPickup();
    sip::Uri UserUri() const;

    IUserAccount& account_;
    std::map<std::wstring, DialogInfo> dialogs_;
    DialogInfo current_;
    Party from_;
    Party to_;
    int fromReplaced_ = 0;
    bool ownDevice_ = false;
    bool localCall_ = false;
    std::wstring statusText_;
    std::optional<PickupInfo> pickup_;
    std::chrono::steady_clock::time_point lastUpdate_;
    boost::signals2::signal<void()> updated_;
    boost::signals2::signal<void()> terminated_;
    ILocalCallManager::Connection localCreated_;
    ILocalCallManager::Connection localTerminated_;
};

}  // namespace mdl
