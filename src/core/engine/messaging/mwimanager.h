#pragma once

#include <array>
#include <memory>
#include <optional>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/messaging/imwimanager.h"
#include "sip_manager/bodies/mwicounts.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {

class IMwiSubscription;
class IUserAccount;

// Follows the "message-summary" subscription (RFC 3842) of the account's own address and keeps
// four classes of its counts: voice, fax, missed calls and call recordings. A summary without a
// class keeps that class's earlier counts; the subscription's end or the service's stop zeroes
// them. One of the account's services; GUI thread.
class MwiManager final : public IMwiManager, public Network::ServiceManager {
public:
    using Connection = IMwiManager::Connection;

    explicit MwiManager(IUserAccount* account);
    ~MwiManager() override;

    Connection ConnectMessagesUpdated(std::function<void()> slot) override;
    Connection ConnectMessagesTerminated(std::function<void()> slot) override;
    void GetVoiceMessages(MessageCount& count) override;
    void GetFaxMessages(MessageCount& count) override;
    void GetMissedCallsMessages(MessageCount& count) override;
    void GetCallRecordingMessages(MessageCount& count) override;

protected:
    void DoStart() override;
    void DoStop() override;
    void DoForceStop() override;

private:
    enum Class { kVoice, kFax, kMissedCalls, kCallRecording, kClasses };

    void OnMessagesUpdated();
    void OnMessagesTerminated();
    void Get(Class which, MessageCount& count) const;
    void Zero();
    void Stopping();

    sip::NameAddr address_;
    std::shared_ptr<IMwiSubscription> subscription_;
    boost::signals2::signal<void()> updated_;
    boost::signals2::signal<void()> ended_;
    boost::signals2::scoped_connection updatedConnection_;
    boost::signals2::scoped_connection endedConnection_;
    IUserAccount* account_;
    // None before the first start.
    std::optional<std::array<MwiCounts, kClasses>> counts_;
};

}  // namespace mdl
