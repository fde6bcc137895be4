#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/iadhocconfchannel.h"

namespace callstest {

// The account's meet as the test scripts it: its answers, its participants and leg state, and
// each request the user interface makes of it as a short line ("add 1", "disconnect park").
class ScriptedMeet final : public mdl::adhocconf::IAdHocConfChannel,
                           public std::enable_shared_from_this<ScriptedMeet> {
public:
    using State = mdl::ILocalCallChannel::State;

    std::vector<std::string> asked;
    bool available = true;
    bool takesCalls = false;
    bool active = true;
    bool canHold = false;
    bool canResume = false;
    State state = mdl::ILocalCallChannel::kTerminated;
    std::wstring stateText = L"Disconnected";
    // Thrown by Disconnect(true), when set.
    std::function<void()> parkFailure;

    // The conference now holds `now`: the listeners learn who came and who left.
    void SetParticipants(const Participants& now) {
        Participants added, removed;
        for (const auto& p : now)
            if (participants_.count(p) == 0) added.insert(p);
        for (const auto& p : participants_)
            if (now.count(p) == 0) removed.insert(p);
        participants_ = now;
        participantsChanged_(shared_from_this(), added, removed, now);
    }
    void SetLeg(State legState, const std::wstring& text) {
        state = legState;
        stateText = text;
        changed_(shared_from_this());
    }
    void Connect() { connecting_(shared_from_this()); }
    void End() {
        active = false;
        disconnected_(shared_from_this());
    }

    void AddParticipant(const std::shared_ptr<mdl::ILocalCallChannel>& call) override {
        const std::wstring name = call->GetName();
        asked.push_back("add " + std::string(name.begin(), name.end()));
    }
    int GetParticipantCount() override { return static_cast<int>(participants_.size()); }
    const Participants& GetParticipants() override { return participants_; }
    bool CanHold() override { return canHold; }
    void Hold() override { asked.push_back("hold"); }
    bool CanResume() override { return canResume; }
    void Resume() override { asked.push_back("resume"); }
    void Disconnect(bool park) override {
        asked.push_back(park ? "disconnect park" : "disconnect");
        if (park && parkFailure) parkFailure();
    }
    void SetRecording(bool on) override { asked.push_back(on ? "record" : "stop record"); }
    int GetRecordingState() override { return 0; }
    bool IsAvailable() override { return available; }
    bool CanAddParticipant(const std::shared_ptr<mdl::ILocalCallChannel>&) override {
        return takesCalls;
    }
    bool IsActive() override { return active; }
    void PickupRemoteConference(const sip::NameAddr&, mdl::IContact*,
                                const mdl::ReplaceCallInfo*) override {}
    State GetState() override { return state; }
    std::wstring GetStateText() override { return stateText; }
    Connection ConnectOnParticipantsChanged(const ParticipantsSlot& slot) override {
        return Keep(participantsChanged_.connect(slot));
    }
    Connection ConnectOnChanged(const ChannelSlot& slot) override {
        return Keep(changed_.connect(slot));
    }
    Connection ConnectOnConnecting(const ChannelSlot& slot) override {
        return Keep(connecting_.connect(slot));
    }
    Connection ConnectOnDisconnected(const ChannelSlot& slot) override {
        return Keep(disconnected_.connect(slot));
    }
    Connection ConnectOnRecordingRequestDone(const ChannelSlot& slot) override {
        return Keep(recording_.connect(slot));
    }
    std::wstring GetCallId() override { return {}; }
    bool HasCallId(const std::wstring&) override { return false; }

private:
    using Signal = boost::signals2::signal<void(const std::shared_ptr<IAdHocConfChannel>&)>;
    static Connection Keep(const boost::signals2::connection& connection) {
        return std::make_shared<boost::signals2::scoped_connection>(connection);
    }

    Participants participants_;
    boost::signals2::signal<void(const std::shared_ptr<IAdHocConfChannel>&, const Participants&,
                                 const Participants&, const Participants&)>
        participantsChanged_;
    Signal changed_;
    Signal connecting_;
    Signal disconnected_;
    Signal recording_;
};

}  // namespace callstest
